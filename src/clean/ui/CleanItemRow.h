#pragma once

#include "clean/controller/CleanReviewRow.h"
#include "ui/ByteFormatter.h"
#include "ui/DesktopFolder.h"

#include <QWidget>

class QMenu;

class QLabel;

namespace quarnvel {

class CleanController;
class QVRowButton;
class QVSelectionButton;
class QuickLookPreview;
class QVElidedLabel;

// What an item row needs besides the controller.
struct CleanRowServices {
    ByteFormatter formatBytes;
    FolderOpener reveal; // shows the item in the file manager
    QuickLookPreview &preview;
};

// One row of a category card: check box, title with its tag, path or group count, size,
// safety shield and reveal button, with the row's context menu.
class CleanItemRow : public QWidget {
    Q_OBJECT
public:
    CleanItemRow(
        CleanController &clean, CleanReviewRow row, const CleanRowServices &services, QWidget *parent = nullptr);

    [[nodiscard]] const CleanReviewRow &row() const { return m_row; }
    // "In use", "Never clean", "Unavailable" or nothing.
    [[nodiscard]] QString tag() const;
    [[nodiscard]] QString subtitle() const;
    // The context menu, built for the row as it is now.
    [[nodiscard]] QMenu *makeMenu();
    // Redraws what depends on the selection.
    void refresh();
    void reveal();
    void copyPath();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    [[nodiscard]] bool allExcluded() const;

    CleanController &m_clean;
    CleanReviewRow m_row;
    CleanRowServices m_services;
    QVSelectionButton *m_check;
    QVRowButton *m_main;
    QVElidedLabel *m_subtitle;
};

} // namespace quarnvel
