#pragma once

#include "clean/ui/CleanListSheet.h"
#include "ui/DesktopFolder.h"

class QLabel;

namespace quarnvel {

class CleanController;
struct CleanRemovalItemResult;

// What the last cleaning did to each item; follows the running removal's receipts until
// its result is published.
class CleanRemovalDetailsView : public CleanListSheet {
    Q_OBJECT
public:
    // openFolder shows the Trash folder that holds an item moved there.
    CleanRemovalDetailsView(CleanController &clean, FolderOpener openFolder, QWidget *parent = nullptr);

    [[nodiscard]] static QString statusTitle(const CleanRemovalItemResult &item);

private:
    void rebuild();

    CleanController &m_clean;
    FolderOpener m_openFolder;
    QLabel *m_summary;
    QLabel *m_trash;
};

} // namespace quarnvel
