#pragma once

#include "clean/ui/CleanLandingState.h"
#include "ui/ByteFormatter.h"
#include "ui/QVFeatureLanding.h"

namespace quarnvel {

// The start screen of the Clean page, shown in every phase but review.
class CleanLandingView : public QVFeatureLanding {
    Q_OBJECT
public:
    [[nodiscard]] static QString title(const CleanLandingState &state);
    [[nodiscard]] static QString footer(const CleanLandingState &state);
    [[nodiscard]] static QString categoryTitle(CleanLandingState::Category category);
    // "category · N files · size checked", with the parts that are present.
    [[nodiscard]] static QString scanningDetail(
        const CleanLandingState::Progress &progress, const QLocale &locale, const ByteFormatter &formatBytes);

    CleanLandingView(CleanLandingActions actions, ByteFormatter formatBytes, QWidget *parent = nullptr);

    void setState(const CleanLandingState &state);
    // The page's own line for the summary, review, finished and failed phases, in place of
    // the state's detail text; the landing owns it.
    void setResultDetail(QWidget *detail);
    [[nodiscard]] const CleanLandingState &state() const { return m_state; }

private:
    void showPhaseDetail();
    void showActions();

    CleanLandingActions m_actions;
    ByteFormatter m_formatBytes;
    CleanLandingState m_state;
    QWidget *m_resultDetail = nullptr;
};

} // namespace quarnvel
