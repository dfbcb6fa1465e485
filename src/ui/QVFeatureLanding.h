#pragma once

#include "ui/QVLandingActions.h"
#include "ui/QVPlanet.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace quarnvel {

class QVElidedLabel;
class QVLanding;

// What the Clean and Optimize landings share: the landing layout with its planet, a
// one-line detail and the two persistent buttons, each showing what its phase does.
class QVFeatureLanding : public QWidget {
    Q_OBJECT
public:
    void setReduceMotion(bool reduceMotion);
    [[nodiscard]] QVLanding *landing() const { return m_landing; }
    [[nodiscard]] QVElidedLabel *detail() const { return m_detail; }

protected:
    // A button of the phase and what its click does.
    struct Action {
        QVLandingActions::Button button;
        std::function<void()> run {};
    };

    QVFeatureLanding(QVPlanet::Style planet, const QString &detailIdentifier, QWidget *parent);

    // Each click runs the action of the phase shown at its own moment, not the one its label was drawn with.
    void setActions(const std::optional<Action> &primary, const std::optional<Action> &secondary);
    void showTexts(const QString &title, const QString &footer, bool working);
    void showDetail(const QString &text, int pixelSize, const QColor &colour, Qt::TextElideMode mode,
        int maximumWidth = QWIDGETSIZE_MAX);
    // Shows widget in the detail's place instead of the text; the landing owns it from now on.
    void showDetailWidget(QWidget *widget);

    void resizeEvent(QResizeEvent *event) override;

private:
    QVLanding *m_landing;
    QWidget *m_detailSlot;
    QVElidedLabel *m_detail;
    QVLandingActions *m_buttons;
    std::function<void()> m_primaryRun;
    std::function<void()> m_secondaryRun;
};

} // namespace quarnvel
