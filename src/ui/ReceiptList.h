#pragma once

#include "ui/DesktopFolder.h"

#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <string>

class QVBoxLayout;

namespace quarnvel {

// Where an item lies once the change is done: in the Trash, or in a folder elsewhere (a copy
// kept for recovery).
struct ReceiptPlace {
    enum class Kind { trash, folder };
    Kind kind = Kind::trash;
    std::string path = {};
};

// One line of a results list: what was done to which item, how it ended and where the item is
// now. done may be empty when the outcome already says it; a row without an outcome is a note.
struct ReceiptRow {
    QString done = {};
    QString item = {};
    std::optional<QString> outcome = {};
    QString outcomeToolTip = {}; // the raw message behind a friendlier outcome
    std::optional<ReceiptPlace> place = {};
};

// The results sheets show the item as a path in the fixed font; a page's inline list as text.
struct ReceiptLook {
    QFont itemFont = {};
    QFont outcomeFont = {};
    int lineSpacing = 3;
    Qt::TextInteractionFlags itemInteraction = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
    Qt::TextInteractionFlags outcomeInteraction = Qt::NoTextInteraction;

    [[nodiscard]] static ReceiptLook sheet();
};

// The results of a removal or change, one row each, with one action that shows where an item
// went: "Show in Trash" for an item in the Trash, "Show in Folder" for one elsewhere.
class ReceiptList : public QWidget {
    Q_OBJECT
public:
    ReceiptList(ReceiptLook look, FolderOpener show, int spacing, QWidget *parent = nullptr);

    void clear();
    void add(const ReceiptRow &row);
    // Every shown row's lines, in order, the action's words included.
    [[nodiscard]] QList<QStringList> rowTexts() const;

    [[nodiscard]] static QString placeText(ReceiptPlace::Kind kind);

private:
    ReceiptLook m_look;
    FolderOpener m_show;
    QVBoxLayout *m_column;
};

} // namespace quarnvel
