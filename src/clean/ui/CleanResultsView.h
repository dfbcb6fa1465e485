#pragma once

#include "clean/ui/CleanItemRow.h"
#include "clean/ui/CleanStorageBar.h"
#include "ui/ToolReviewSheet.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLabel;

class QScrollArea;
class QVBoxLayout;

namespace quarnvel {

class CleanCategoryCard;
class CleanCoverageFooter;
class CleanSelectionFooter;
class CleanStorageBar;
class QVElidedLabel;
class QVIconButton;

// The Clean page's review screen: the header with the selection summary and the storage
// bar, the category cards with their rows, the coverage line, and the selection footer.
// Everything it shows is read from the controller and every action is a call into it.
class CleanResultsView : public QWidget {
    Q_OBJECT
public:
    using DiskReader = std::function<std::optional<VolumeCapacity>()>;

    CleanResultsView(CleanController &clean, const CleanRowServices &services, DiskReader readDisk,
        ByteFormatter formatDiskBytes, QWidget *parent = nullptr);

    // "2.41 GB cleanable · 12 items · 3 categories", then the busy notice when one applies.
    [[nodiscard]] QString summary() const;
    [[nodiscard]] const std::vector<CleanCategoryCard *> &cards() const { return m_cards; }
    [[nodiscard]] CleanCoverageFooter *coverageFooter() const { return m_coverage; }
    [[nodiscard]] CleanStorageBar *storageBar() const { return m_storage; }
    [[nodiscard]] QScrollArea *list() const { return m_list; }
    // The confirmation of a plan while it shows.
    [[nodiscard]] ToolReviewSheet *review() const { return m_review; }
    // The alert about an error while it shows.
    [[nodiscard]] QMessageBox *alert() const { return m_alert; }
    void scrollToTop();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildList();
    void refreshSelection();
    void measureDisk();
    void showAlert();
    void showReview();
    void dismissAlert();
    [[nodiscard]] QWidget *header();

    CleanController &m_clean;
    CleanRowServices m_services;
    QVElidedLabel *m_summary = nullptr;
    CleanStorageBar *m_storage = nullptr;
    QWidget *m_storageRow = nullptr;
    QScrollArea *m_list;
    QVBoxLayout *m_cardsColumn = nullptr;
    std::vector<CleanCategoryCard *> m_cards;
    CleanCoverageFooter *m_coverage = nullptr;
    CleanSelectionFooter *m_footer;
    QVIconButton *m_backToTop;
    QPointer<QMessageBox> m_alert;
    QPointer<ToolReviewSheet> m_review;
    std::size_t m_measuredItems = static_cast<std::size_t>(-1);
};

} // namespace quarnvel
