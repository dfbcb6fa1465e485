#pragma once

#include "ui/QVPlanet.h"

#include <QWidget>

namespace quarnvel {

class QVElidedLabel;
class QVLanding;
class QVLandingActions;

// What the Clean and Optimize landings share: the landing layout with its planet, a
// one-line detail and the two persistent buttons, whose clicks each landing interprets.
class QVFeatureLanding : public QWidget {
    Q_OBJECT
public:
    void setReduceMotion(bool reduceMotion);
    [[nodiscard]] QVLanding *landing() const { return m_landing; }
    [[nodiscard]] QVElidedLabel *detail() const { return m_detail; }

protected:
    QVFeatureLanding(QVPlanet::Style planet, const QString &detailIdentifier, QWidget *parent);

    [[nodiscard]] QVLandingActions *buttons() const { return m_buttons; }
    void showTexts(const QString &title, const QString &footer, bool working);
    void showDetail(const QString &text, int pixelSize, const QColor &colour, Qt::TextElideMode mode,
        int maximumWidth = QWIDGETSIZE_MAX);
    // Shows widget in the detail's place instead of the text; the landing owns it from now on.
    void showDetailWidget(QWidget *widget);
    virtual void primaryClicked() = 0;
    virtual void secondaryClicked() = 0;

    void resizeEvent(QResizeEvent *event) override;

private:
    QVLanding *m_landing;
    QWidget *m_detailSlot;
    QVElidedLabel *m_detail;
    QVLandingActions *m_buttons;
};

} // namespace quarnvel
