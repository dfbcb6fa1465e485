/*
 * Fills the Activity page from the history's records and replaces its whole content whenever they
 * change. Showing the page calls load(); recordsChanged leads to rebuild(), which puts either the
 * empty state or the full history into m_content. The builder methods read the history and
 * preferences and return fresh widgets, so no widget is updated in place except the reminder
 * checkbox. User actions go the other way: the checkbox writes to the preferences and the
 * confirmed clear calls the history directly.
 */
#include "ui/ActivityView.h"

#include "foundation/Plural.h"
#include "foundation/qt/ActivityHistory.h"
#include "foundation/qt/AppPreferences.h"
#include "ui/ActivityChart.h"
#include "ui/QVFilledPanel.h"
#include "ui/QVFonts.h"
#include "ui/QVIcon.h"
#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"
#include "ui/ReferenceStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>

namespace quarnvel {

namespace {

QString counted(std::int64_t count, const char *noun)
{
    return QString::fromStdString(plural(count, noun));
}

} // namespace

// The preferences are kept by reference and must outlive the page, because every rebuild and the
// reminder's slots read them.
ActivityView::ActivityView(
    ActivityHistory *history, AppPreferences &preferences, DateTexts dates, ByteFormatter formatBytes, QWidget *parent)
    : QWidget(parent)
    , m_history(history)
    , m_preferences(preferences)
    , m_dates(std::move(dates))
    , m_formatBytes(std::move(formatBytes))
    , m_column(new QVBoxLayout(this))
{
    setObjectName("qv-page-activity");
    // As a child, the history is deleted by the QObject base destructor, after the page's own
    // members, so m_history stays valid for the page's lifetime.
    m_history->setParent(this);
    setFont(QVStyle::systemFont(12));
    m_column->setContentsMargins(24, 22, 24, 20);
    m_column->setSpacing(18);
    QLabel *title = plainLabel(tr("Activity"), QVFonts::display(28, QFont::Medium), QVStyle::text(), this);
    title->setObjectName("qv-activity-title");
    title->setAccessibleDescription(tr("Heading"));
    m_column->addWidget(title);
    // This first build shows the records the history already holds; later changes arrive through
    // the signal connected just before it.
    connect(m_history, &ActivityHistory::recordsChanged, this, &ActivityView::rebuild);
    rebuild();
}

void ActivityView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_history->load();
}

// Negative counts are shown as zero: -5 reaches the formatter as 0. The formatter must hold a
// callable, since an empty std::function throws when called.
QString ActivityView::size(std::int64_t bytes) const
{
    return m_formatBytes(std::max<std::int64_t>(bytes, 0));
}

// On the first call m_content is null and nothing is removed. Later calls discard the old widgets
// entirely, so state kept only in them, such as the list's scroll position, starts anew.
void ActivityView::rebuild()
{
    if (m_content) {
        m_column->removeWidget(m_content);
        // Taking a widget out of a layout does not hide it, and deleteLater() leaves it alive
        // until control returns to the event loop. Without hide() the old content could be painted
        // beneath the new one.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = m_history->records().empty() ? emptyState() : history();
    m_column->addWidget(m_content, 1);
    // A child created under a page that is already visible starts hidden.
    m_content->show();
}

// The equal stretches above and below centre the block vertically. The reminder is offered here
// too, so it can be set before there is any history.
QWidget *ActivityView::emptyState()
{
    auto *state = new QWidget(this);
    state->setObjectName("qv-activity-empty");
    auto *column = new QVBoxLayout(state);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addStretch(1);
    auto *icon = new QVIcon("chart-bar", 34, state);
    setTextColour(icon, QVStyle::secondaryText());
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(
        plainLabel(tr("Nothing cleaned yet"), QVStyle::systemFont(16, QFont::Medium), QVStyle::text(), state), 0,
        Qt::AlignHCenter);
    column->addWidget(plainLabel(tr("Each cleanup in Clean, Apps, Analyze, Duplicates, Old Files and AI Tidy-Up "
                                    "shows up here."),
                          QVStyle::systemFont(12), QVStyle::secondaryText(), state),
        0, Qt::AlignHCenter);
    column->addSpacing(6);
    column->addWidget(reminderToggle(), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return state;
}

QWidget *ActivityView::history()
{
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(summaryLine());
    column->addWidget(chart());

    // Created without a parent: setWidget() below hands it to the scroll area, which then owns the
    // rows.
    auto *rows = new QWidget;
    auto *list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(6);
    const auto &records = m_history->records();
    // Only the list is capped, taking records from the front of the vector; the summary works on
    // the full set. With 5 records and a limit of 3, rows 0 to 2 are built.
    const std::size_t shown = std::min(records.size(), ActivityHistory::listedRecords);
    for (std::size_t index = 0; index < shown; ++index)
        list->addWidget(recordRow(records[index]));
    // The resizable scroll area stretches this widget to the viewport, so the trailing stretch
    // keeps a short list at the top instead of spreading its rows.
    list->addStretch(1);
    auto *area = new QScrollArea(content);
    area->setObjectName("qv-activity-list");
    area->setWidget(rows);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(area, 1);

    QLabel *note = plainLabel(tr("Sizes are measured before each cleanup. Items in the Trash still use space until "
                                 "you empty it."),
        QVStyle::systemFont(11), QVStyle::secondaryText(), content);
    note->setObjectName("qv-activity-note");
    note->setWordWrap(true);
    column->addWidget(note);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(reminderToggle(), 0, Qt::AlignVCenter);
    bottom->addStretch(1);
    auto *clear = new QPushButton(tr("Clear history\u2026"), content);
    clear->setObjectName("qv-activity-clear");
    connect(clear, &QPushButton::clicked, this, &ActivityView::confirmClear);
    bottom->addWidget(clear, 0, Qt::AlignVCenter);
    column->addLayout(bottom);
    return content;
}

QWidget *ActivityView::summaryLine()
{
    auto *line = new QWidget;
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const QFont totalFont = QVFonts::display(40, QFont::Medium);
    const QFont captionFont = QVStyle::systemFont(12);
    QLabel *total = plainLabel(size(m_history->totalBytes()), totalFont, QVStyle::text(), line);
    total->setObjectName("qv-activity-total");
    const auto &records = m_history->records();
    // Records put back do not count as cleanups: 5 records with 2 put back give a count of 3.
    const auto cleanups = std::ranges::count_if(records, [](const ActivityRecord &record) { return !record.putBack; });
    QString counts = tr("cleaned up in ") + counted(static_cast<std::int64_t>(cleanups), "cleanup");
    // Items put back from the Trash are no longer cleaned: the total leaves them out and says so.
    if (const std::int64_t back = ActivityLog::putBackBytes(records); back > 0)
        counts += tr(", after ") + size(back) + tr(" put back");
    QLabel *caption = plainLabel(counts, captionFont, QVStyle::secondaryText(), line);
    // With descents of 10 and 3 pixels, for instance, the caption gets a bottom margin of 7, which
    // raises its text to the total's baseline. Both labels must stay bottom-aligned for this to
    // hold.
    caption->setObjectName("qv-activity-count");
    // Both texts stand on one baseline: bottoms aligned, the caption lifted by the difference in descent.
    caption->setContentsMargins(0, 0, 0, QFontMetrics(totalFont).descent() - QFontMetrics(captionFont).descent());
    row->addWidget(total, 0, Qt::AlignBottom);
    row->addWidget(caption, 0, Qt::AlignBottom);
    row->addStretch(1);
    return line;
}

QWidget *ActivityView::chart()
{
    auto weeks = m_history->weeks();
    // The chart wants the oldest week first, the reverse of what the history returns. The weeks
    // are a local copy, so the history's own order is untouched.
    std::ranges::reverse(weeks);
    std::vector<ActivityChart::Week> columns;
    for (const ActivityWeek &week : weeks) {
        const QString bytes = size(week.bytes);
        // A week below 1 byte gets the "Nothing cleaned" tooltip even if it has items, while its
        // accessible name still gives the size text.
        columns.push_back({week.bytes, QString::fromStdString(m_dates.dayAndMonth(week.start)),
            week.bytes < 1 ? tr("Nothing cleaned") : bytes + tr(" in ") + counted(week.items, "item"),
            tr("Week of ") + QString::fromStdString(m_dates.abbreviated(week.start)) + QStringLiteral(": ") + bytes});
    }
    auto *chart = new ActivityChart;
    chart->setWeeks(columns);
    return chart;
}

QWidget *ActivityView::recordRow(const ActivityRecord &record)
{
    auto *row = new QVFilledPanel(ReferenceStyle::navFill(), 10);
    row->setObjectName("qv-activity-row");
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(14, 9, 14, 9);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    QLabel *feature = plainLabel(
        QString::fromStdString(record.feature), QVStyle::systemFont(12, QFont::Medium), QVStyle::text(), row);
    feature->setObjectName("qv-activity-row-feature");
    // The order of the tests decides the wording: put back wins over permanent, and permanent over
    // a mixed result. A mixed record with 5 items, 2 of them deleted, reads "3 moved to the Trash,
    // 2 deleted"; the subtraction relies on deletedItems being no larger than items.
    const QString fate = record.putBack ? tr(" \u00b7 put back from the Trash")
        : record.permanent              ? tr(" \u00b7 deleted")
        : record.deletedItems > 0
        ? QStringLiteral(" \u00b7 ") + QString::number(record.items - record.deletedItems) + tr(" moved to the Trash, ")
            + QString::number(record.deletedItems) + tr(" deleted")
        : tr(" \u00b7 moved to the Trash");
    QLabel *detail = plainLabel(QString::fromStdString(m_dates.abbreviatedWithTime(record.date))
            + QStringLiteral(" \u00b7 ") + counted(record.items, "item") + fate,
        QVStyle::systemFont(11), QVStyle::secondaryText(), row);
    detail->setObjectName("qv-activity-row-detail");
    lines->addWidget(feature);
    lines->addWidget(detail);
    line->addLayout(lines);
    line->addStretch(1);
    QLabel *bytes = plainLabel(size(record.bytes), QVStyle::systemFont(12), QVStyle::text(), row);
    bytes->setObjectName("qv-activity-row-size");
    line->addWidget(bytes, 0, Qt::AlignVCenter);
    return row;
}

// Keeps the checkbox and the preference in step both ways. Each rebuild makes a new checkbox, and
// its connections end when it is destroyed.
QCheckBox *ActivityView::reminderToggle()
{
    auto *toggle = new QCheckBox(tr("Remind me to clean up every week"));
    toggle->setObjectName("qv-activity-reminder");
    toggle->setFont(QVStyle::systemFont(12));
    toggle->setToolTip(tr("A notice a week after your last cleanup. Turn it off here or in Settings."));
    // Set before toggled is connected, so showing the stored value does not write it back.
    toggle->setChecked(m_preferences.weeklyReminder());
    connect(toggle, &QCheckBox::toggled, &m_preferences, &AppPreferences::setWeeklyReminder);
    connect(&m_preferences, &AppPreferences::weeklyReminderChanged, toggle, [this, toggle] {
        // Blocking the checkbox's signals stops a change that came from the preferences from being
        // sent back to setWeeklyReminder().
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(m_preferences.weeklyReminder());
    });
    return toggle;
}

void ActivityView::confirmClear()
{
    // The QPointer turns null once the box is destroyed; until then another click does nothing, so
    // two confirmations cannot be stacked.
    if (m_confirmation)
        return;
    QMessageBox *box = sheetAlert(tr("Clear the activity history?"),
        tr("Only this list is removed. Nothing in the Trash or on your computer changes."), this);
    box->setStandardButtons(QMessageBox::Cancel);
    box->setObjectName("qv-activity-clear-confirmation");
    QPushButton *clear = box->addButton(tr("Clear history"), QMessageBox::DestructiveRole);
    clear->setObjectName("qv-activity-clear-confirm");
    // Pressing Enter cancels, so clearing takes a deliberate choice of the other button.
    box->setDefaultButton(QMessageBox::Cancel);
    connect(clear, &QPushButton::clicked, m_history, &ActivityHistory::clear);
    m_confirmation = box;
    // open() returns at once; the decision arrives through the clear button's signal, and Cancel
    // needs no handler.
    box->open();
}

} // namespace quarnvel
