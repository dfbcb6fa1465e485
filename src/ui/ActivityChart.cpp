/*
 * Shows one bar per week, sized against the largest week. setWeeks() discards the old columns,
 * finds the scale and creates a WeekColumn for each week; the column works out its height and
 * opacity once, through the chart's static functions, and afterwards only paints.
 */
#include "ui/ActivityChart.h"

#include "ui/QVStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quarnvel {

namespace {

constexpr int labelGap = 6;
constexpr int labelPixels = 9;

// One week: its bar above its date, one element for accessibility.
class WeekColumn : public QWidget {
public:
    WeekColumn(const ActivityChart::Week &week, std::int64_t scale, QWidget *parent)
        : QWidget(parent)
        , m_height(ActivityChart::barHeight(week.bytes, scale))
        , m_opacity(ActivityChart::barOpacity(week.bytes))
        , m_label(week.label)
    {
        setObjectName("qv-activity-week");
        setToolTip(week.toolTip);
        setAccessibleName(week.accessibleName);
        setMinimumWidth(1);
        // The size hint is ignored across, so a long date can't widen its column and the equal
        // stretch factors share out the width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The date shrinks to 70 % of its size before it is cut.
        QFont font = QVStyle::systemFont(labelPixels);
        const int natural = QFontMetrics(font).horizontalAdvance(m_label);
        // A date 50 wide in a column of 45 gets 9 * 45 / 50 = 8 pixels; one 90 wide would get 4,
        // so the floor of 6 applies and the text is elided.
        if (natural > width())
            font.setPixelSize(std::max(qRound(labelPixels * 0.7), labelPixels * width() / std::max(natural, 1)));
        const QFontMetrics metrics(font);
        // Measured with the unshrunk font, so bars stand on the same line whether or not their
        // date was shrunk.
        const int labelTop = height() - QFontMetrics(QVStyle::systemFont(labelPixels)).height();
        const double bottom = labelTop - labelGap;

        QColor fill = Qt::white;
        fill.setAlphaF(static_cast<float>(m_opacity));
        QPainterPath bar;
        bar.addRoundedRect(QRectF(0, bottom - m_height, width(), m_height), 5, 5);
        painter.fillPath(bar, fill);

        painter.setFont(font);
        painter.setPen(QVStyle::secondaryText());
        painter.drawText(QRect(0, labelTop, width(), height() - labelTop), Qt::AlignHCenter | Qt::AlignTop,
            metrics.elidedText(m_label, Qt::ElideRight, width()));
    }

private:
    double m_height;
    double m_opacity;
    QString m_label;
};

} // namespace

double ActivityChart::barHeight(std::int64_t bytes, std::int64_t scale)
{
    // Negative counts are taken as 0, and a scale of at least 1 rules out division by zero.
    const double share
        = static_cast<double>(std::max<std::int64_t>(bytes, 0)) / static_cast<double>(std::max<std::int64_t>(scale, 1));
    // A week without bytes still shows a bar of the shortest height.
    return std::max(tallestBar * share, static_cast<double>(shortestBar));
}

double ActivityChart::barOpacity(std::int64_t bytes)
{
    return bytes < 1 ? 0.10 : 0.85;
}

ActivityChart::ActivityChart(QWidget *parent)
    : QWidget(parent)
{
    setObjectName("qv-activity-chart");
    setFixedHeight(chartHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
}

void ActivityChart::setWeeks(const std::vector<Week> &weeks)
{
    QLayout *row = layout();
    // Deleting a layout item does not delete its widget, so both are deleted here.
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Starts at 1, which remains the scale when there are no weeks or all are empty.
    std::int64_t scale = 1;
    for (const Week &week : weeks)
        scale = std::max(scale, week.bytes);
    for (const Week &week : weeks)
        static_cast<QHBoxLayout *>(row)->addWidget(new WeekColumn(week, scale, this), 1);
}

} // namespace quarnvel
