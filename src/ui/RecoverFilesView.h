#pragma once

#include "ui/RecoverTexts.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quarnvel {

class QuickLookPreview;
class RecoverFiles;

// The Recover sheet: what Quarnvel moved to the Trash, by cleanup, with Put Back for one
// item or a whole cleanup, Quick Look and Open Trash. onClose closes it (Done, Escape).
class RecoverFilesView : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 640;
    static constexpr int listHeight = 420;
    // What the list keeps on a screen too short for the whole sheet.
    static constexpr int shortestList = 120;
    // Cards are built as the list scrolls, this many at a time.
    static constexpr int cardsPerStep = 40;

    // Takes ownership of files; loads it once the sheet is shown.
    RecoverFilesView(RecoverFiles *files, RecoverTexts texts, QuickLookPreview &preview, std::function<void()> onClose,
        QWidget *parent = nullptr);

    [[nodiscard]] RecoverFiles &files() const { return *m_files; }
    [[nodiscard]] int builtCards() const { return m_builtCards; }

public slots:
    void reject() override;

private:
    void rebuild();
    void buildMoreCards();
    [[nodiscard]] QWidget *batchCard(const RecoveryBatch &batch);
    [[nodiscard]] QWidget *entryRow(const RecoveryEntry &entry);
    void fitHeight();

    RecoverFiles *m_files;
    RecoverTexts m_texts;
    QuickLookPreview &m_preview;
    std::function<void()> m_onClose;
    QVBoxLayout *m_column;
    QWidget *m_body;
    QScrollArea *m_list = nullptr;
    QVBoxLayout *m_cards = nullptr;
    int m_builtCards = 0;
    QLabel *m_message;
    QWidget *m_unread;
};

} // namespace quarnvel
