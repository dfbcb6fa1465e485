#pragma once

#include "ui/QVPlanet.h"

#include <QWidget>

class QLabel;

namespace quarnvel {

class QVSkyActivity;

// The start screen layout of the Clean and Optimize pages, designed for a 760-point-high
// canvas: moving stars and the planet above a title, a one-line detail and the actions,
// with a footer near the bottom edge. The owner fills it and keeps it current.
class QVLanding : public QWidget {
    Q_OBJECT
public:
    explicit QVLanding(
        QVPlanet::Style planet, QWidget *parent = nullptr, QVTimeline::Clock clock = QVTimeline::wallClock);

    void setTitle(const QString &title);
    void setFooter(const QString &footer);
    void setWorking(bool working);
    void setReduceMotion(bool reduceMotion);
    // The detail row and the action area; the landing owns them from now on.
    void setDetail(QWidget *detail);
    void setAction(QWidget *action);

    [[nodiscard]] QLabel *titleLabel() const { return m_title; }
    [[nodiscard]] QLabel *footerLabel() const { return m_footer; }
    [[nodiscard]] QVSkyActivity *sky() const { return m_sky; }
    [[nodiscard]] QVPlanet *planet() const { return m_planet; }
    [[nodiscard]] QWidget *column() const { return m_column; }

    // Lays the landing out again, for instance after the action content changed size.
    void relayout();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QVSkyActivity *m_sky;
    QVPlanet *m_planet;
    QWidget *m_column;
    QLabel *m_title;
    QWidget *m_detail = nullptr;
    QWidget *m_action = nullptr;
    QLabel *m_footer;
};

} // namespace quarnvel
