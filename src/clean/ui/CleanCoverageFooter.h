#pragma once

#include "clean/ui/CleanButtonLine.h"

#include <QPointer>

namespace quarnvel {

class CleanController;

// The last line of the review list: what the scan covered and how to widen it.
class CleanCoverageFooter : public CleanButtonLine {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 390;

    explicit CleanCoverageFooter(CleanController &clean, QWidget *parent = nullptr);

    // The "What's scanned" popover while it shows.
    [[nodiscard]] QWidget *coverage() const { return m_coverage; }
    void toggleCoverage();

private:
    void rebuild();

    CleanController &m_clean;
    QPushButton *m_whatsScanned = nullptr;
    QPointer<QWidget> m_coverage;
};

} // namespace quarnvel
