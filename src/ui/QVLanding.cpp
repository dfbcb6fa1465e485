/*
 * Places a sky, a planet, a text column and a footer by hand, without a layout object. Every
 * position comes from relayout, which runs on a resize and whenever the footer, the detail or the
 * action is replaced. A detail or action that changes its own size hint does not trigger it, so
 * the owner has to call relayout then.
 */
#include "ui/QVLanding.h"

#include "ui/QVFonts.h"
#include "ui/QVSkyActivity.h"
#include "ui/QVStyle.h"

#include <QLabel>

namespace quarnvel {

namespace {

constexpr int titleHeight = 35;
constexpr int detailGap = 10;
constexpr int detailHeight = 22;
constexpr int actionGap = 16;

} // namespace

// Children stack in the order they are made, which follows the member declarations: the sky lies
// lowest, then the planet, then the column and the footer. The column must also come before the
// title, which is its child.
QVLanding::QVLanding(QVPlanet::Style planet, QWidget *parent, QVTimeline::Clock clock)
    : QWidget(parent)
    , m_sky(new QVSkyActivity(this, clock))
    , m_planet(new QVPlanet(planet, this, clock))
    , m_column(new QWidget(this))
    , m_title(new QLabel(m_column))
    , m_footer(new QLabel(this))
{
    m_title->setObjectName("qv-landing-title");
    m_title->setFont(QVFonts::display(28, QFont::Medium));
    m_title->setAlignment(Qt::AlignCenter);

    m_footer->setObjectName("qv-landing-footer");
    m_footer->setFont(QVStyle::systemFont(14));
    m_footer->setAlignment(Qt::AlignCenter);
    QPalette footerPalette = m_footer->palette();
    QColor footerColour = QVStyle::text();
    footerColour.setAlphaF(0.9f);
    footerPalette.setColor(QPalette::WindowText, footerColour);
    m_footer->setPalette(footerPalette);
}

void QVLanding::setTitle(const QString &title)
{
    // No relayout is needed: the title's box has a fixed height and the full column width,
    // whatever the text.
    m_title->setText(title);
    m_title->setAccessibleName(title);
}

void QVLanding::setFooter(const QString &footer)
{
    m_footer->setText(footer);
    relayout();
}

void QVLanding::setWorking(bool working)
{
    m_sky->setWorking(working);
    m_planet->setWorking(working);
}

void QVLanding::setReduceMotion(bool reduceMotion)
{
    m_sky->setReduceMotion(reduceMotion);
    m_planet->setReduceMotion(reduceMotion);
}

void QVLanding::setDetail(QWidget *detail)
{
    // The old detail is deleted at once, so the new one must be a different widget and not null.
    // setAction follows the same rule.
    delete m_detail;
    m_detail = detail;
    m_detail->setParent(m_column);
    m_detail->show();
    relayout();
}

void QVLanding::setAction(QWidget *action)
{
    delete m_action;
    m_action = action;
    m_action->setParent(m_column);
    m_action->show();
    relayout();
}

void QVLanding::resizeEvent(QResizeEvent *)
{
    relayout();
}

void QVLanding::relayout()
{
    const int w = width();
    const int h = height();
    const qreal cx = w / 2.0;
    // The 760-point design canvas is centred vertically; a lower area moves everything up evenly.
    const qreal top = (h - 760) / 2.0;

    m_sky->setGeometry(0, 0, w, h);
    // 288 is the planet's centre on the canvas: in an area 900 high, top is 70 and the centre
    // lands at 358.
    m_planet->move(qRound(cx - m_planet->width() / 2.0), qRound(top + 288 - m_planet->height() / 2.0));

    // Leaves 24 points free on each side; the lower bound keeps the width from going negative in
    // an area narrower than 48.
    const int columnWidth = std::max(w - 48, 0);
    const QSize action = m_action ? m_action->sizeHint() : QSize(0, 0);
    // A taller detail pushes the actions down: the title stays under the planet.
    const int detail = m_detail ? std::max(detailHeight, m_detail->sizeHint().height()) : detailHeight;
    const int columnHeight = titleHeight + detailGap + detail + actionGap + action.height();
    // The column is centred on 485 as if the detail had one line. With an action 40 high and a
    // detail of 44, columnHeight is 145 but oneLineHeight stays 123, so the title does not move.
    const int oneLineHeight = columnHeight - (detail - detailHeight);
    m_column->setGeometry(
        qRound(cx - columnWidth / 2.0), qRound(top + 485 - oneLineHeight / 2.0), columnWidth, columnHeight);
    m_title->setGeometry(0, 0, columnWidth, titleHeight);
    if (m_detail) {
        const int detailWidth = std::min(m_detail->sizeHint().width(), columnWidth);
        m_detail->setGeometry((columnWidth - detailWidth) / 2, titleHeight + detailGap, detailWidth, detail);
    }
    if (m_action) {
        const int actionWidth = std::min(action.width(), columnWidth);
        m_action->setGeometry((columnWidth - actionWidth) / 2, titleHeight + detailGap + detail + actionGap,
            actionWidth, action.height());
    }

    // The footer keeps to the bottom edge, not to the canvas.
    const QSize footer = m_footer->sizeHint();
    const int footerWidth = std::min(footer.width(), std::max(w - 48, 0));
    m_footer->setGeometry(
        qRound(cx - footerWidth / 2.0), qRound(h - 38 - footer.height() / 2.0), footerWidth, footer.height());
}

} // namespace quarnvel
