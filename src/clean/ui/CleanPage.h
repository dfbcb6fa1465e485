#pragma once

#include "clean/ui/CleanIssuesView.h"
#include "clean/ui/CleanItemRow.h"
#include "clean/ui/CleanLandingState.h"
#include "clean/ui/CleanRemovalDetailsView.h"
#include "clean/ui/CleanResultsView.h"

#include <QPointer>
#include <QStackedWidget>

namespace quarnvel {

class CleanController;
class CleanLandingView;

// The Clean page: the landing in every phase but review, the review list in review, and
// the skipped-items and results sheets while the controller asks for them.
class CleanPage : public QStackedWidget {
    Q_OBJECT
public:
    struct Services {
        FolderOpener reveal; // shows an item in the file manager
        QuickLookPreview &preview;
        CleanResultsView::DiskReader readDisk;
    };

    // What the landing shows for the controller's state now.
    [[nodiscard]] static CleanLandingState landingState(const CleanController &clean);

    CleanPage(CleanController &clean, Services services, QWidget *parent = nullptr);

    [[nodiscard]] CleanLandingView *landing() const { return m_landing; }
    [[nodiscard]] CleanResultsView *results() const { return m_results; }
    [[nodiscard]] QDialog *issuesSheet() const;
    [[nodiscard]] QDialog *detailsSheet() const;

private:
    void showPhase();
    void presentIssues();
    void presentDetails();

    CleanController &m_clean;
    Services m_services;
    CleanLandingView *m_landing;
    CleanResultsView *m_results;
    QPointer<CleanIssuesView> m_issues;
    QPointer<CleanRemovalDetailsView> m_details;
};

} // namespace quarnvel
