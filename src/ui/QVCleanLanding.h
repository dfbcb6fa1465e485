#pragma once

#include "ui/CleanLandingState.h"

#include <QWidget>

namespace quarnvel {

class QVElidedLabel;
class QVLanding;
class QVLandingActions;

// The start screen of the Clean page, shown in every phase but review.
class QVCleanLanding : public QWidget {
    Q_OBJECT
public:
    // Formats a byte count in decimal units.
    using ByteFormatter = std::function<QString(std::int64_t)>;

    [[nodiscard]] static QString title(const CleanLandingState &state);
    [[nodiscard]] static QString footer(const CleanLandingState &state);
    [[nodiscard]] static QString categoryTitle(CleanLandingState::Category category);
    // "category · N files · size checked", with the parts that are present.
    [[nodiscard]] static QString scanningDetail(const CleanLandingState::Progress &progress, const QLocale &locale,
                                                const ByteFormatter &formatBytes);

    QVCleanLanding(CleanLandingActions actions, ByteFormatter formatBytes, QWidget *parent = nullptr);

    void setState(const CleanLandingState &state);
    void setReduceMotion(bool reduceMotion);
    [[nodiscard]] const CleanLandingState &state() const { return m_state; }
    [[nodiscard]] QVLanding *landing() const { return m_landing; }
    [[nodiscard]] QVElidedLabel *detail() const { return m_detail; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showDetail();
    void showActions();
    void primaryClicked();
    void secondaryClicked();

    CleanLandingActions m_actions;
    ByteFormatter m_formatBytes;
    CleanLandingState m_state;
    QVLanding *m_landing;
    QVElidedLabel *m_detail;
    QVLandingActions *m_buttons;
};

} // namespace quarnvel
