/*
 * Shows one process group in a sheet and follows the controller's inspected group while it is
 * open. The name, figures and members come from m_group, a copy renewed with inspectedChanged; the
 * parent chain, user, threads and the like come from a separate read that runs after the sheet is
 * up and again when the leader changes. showGroup and showDetails rebuild their rows from what is
 * held at the time. Closing goes through done(), which clears the inspected group in the
 * controller, and clearing it elsewhere closes the sheet.
 */
#include "status/ui/StatusProcessInspector.h"

#include "foundation/qt/ShownText.h"
#include "status/controller/StatusController.h"
#include "status/engine/StatusFormat.h"
#include "status/engine/StatusProcessActions.h"
#include "status/ui/StatusAppIcon.h"
#include "status/ui/StatusDurationText.h"
#include "ui/QVElidedLabel.h"
#include "ui/QVFonts.h"
#include "ui/QVIconButton.h"
#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace quarnvel {

namespace {

// showDetails also works out from this how much room a value has.
constexpr int sheetWidth = 560;

// The formatter takes a signed number, so a count above its maximum is held there instead of
// turning negative.
QString memory(std::uint64_t bytes)
{
    return QString::fromStdString(
        StatusFormat::memoryBytes(std::min<std::uint64_t>(bytes, std::numeric_limits<std::int64_t>::max())));
}

// SI units count in thousands: 1500000 bytes become 1.5 MB, with the decimal sign of the user's
// locale. The clamp guards the signed conversion as in memory().
QString fileBytes(std::uint64_t bytes)
{
    return QLocale().formattedDataSize(
        static_cast<qint64>(std::min<std::uint64_t>(bytes, std::numeric_limits<qint64>::max())), 1,
        QLocale::DataSizeSIFormat);
}

// Compares with the space left, since sum + value could already have wrapped. With 5 left below
// the maximum, adding 10 gives the maximum.
std::uint64_t saturatingAdd(std::uint64_t sum, std::uint64_t value)
{
    return value > std::numeric_limits<std::uint64_t>::max() - sum ? std::numeric_limits<std::uint64_t>::max()
                                                                   : sum + value;
}

QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Process names and paths come from outside the program; as plain text, any markup in them is
    // shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Deleting a layout does not delete the widgets placed in it, so nested rows are emptied first by
// recursion. Widgets go through deleteLater and vanish when the event loop runs, while the layout
// items are freed at once.
void clear(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        else if (QLayout *inner = item->layout())
            clear(inner);
        delete item;
    }
}

} // namespace

StatusProcessInspector::StatusProcessInspector(StatusController &status, QWidget *parent)
    : StatusProcessInspector(status, StatusProcessServices::production(), parent)
{
}

// Without an inspected group the sheet starts from an empty one, so the code below needs no
// special case.
StatusProcessInspector::StatusProcessInspector(
    StatusController &status, StatusProcessServices services, QWidget *parent)
    : QDialog(parent)
    , m_status(status)
    , m_actions(status, std::move(services))
    , m_group(status.inspected().value_or(StatusProcessGroup {}))
{
    setObjectName(QStringLiteral("qv-status-inspector"));
    // The sheet frees itself after closing, which also turns the QPointer held by the page to
    // null.
    setAttribute(Qt::WA_DeleteOnClose);
    fillWithBackgroundBase(this);
    // The margin of 20 is counted again in showDetails, so both places must change together.
    QVBoxLayout *column = sheetColumn(this, sheetWidth, 20, 14);
    column->addWidget(titleBar());

    m_summary = textLabel({}, QVStyle::systemFont(12), QVStyle::secondaryText(), this);
    m_summary->setObjectName(QStringLiteral("qv-status-inspector-summary"));
    column->addWidget(m_summary);

    m_detailsPart = new QWidget(this);
    m_detailsPart->setObjectName(QStringLiteral("qv-status-inspector-details"));
    auto *detailsColumn = new QVBoxLayout(m_detailsPart);
    detailsColumn->setContentsMargins(0, 0, 0, 0);
    detailsColumn->setSpacing(14);
    m_chain = new QVElidedLabel(m_detailsPart);
    m_chain->setObjectName(QStringLiteral("qv-status-inspector-chain"));
    // The leader's end of the chain stays in view.
    m_chain->setElideMode(Qt::ElideLeft);
    m_chain->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_chain->setColour(QVStyle::secondaryText());
    m_chain->setFont(QVStyle::systemFont(12));
    // A long chain is cut, never widens the sheet.
    m_chain->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    detailsColumn->addWidget(m_chain);
    auto *grid = new QWidget(m_detailsPart);
    grid->setObjectName(QStringLiteral("qv-status-inspector-grid"));
    m_grid = new QGridLayout(grid);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(14);
    m_grid->setVerticalSpacing(6);
    m_grid->setColumnStretch(1, 1);
    detailsColumn->addWidget(grid);
    // Hidden until the first details arrive, so that no empty gap shows under the summary.
    m_detailsPart->hide();
    column->addWidget(m_detailsPart);

    column->addWidget(
        textLabel(tr("Processes"), QVStyle::systemFont(11, QFont::Medium), QVStyle::secondaryText(), this));
    auto *scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("qv-status-inspector-members"));
    scroller->setFrameShape(QFrame::NoFrame);
    // The member column takes the width of the view, so long names are elided instead of needing a
    // sideways scroll.
    scroller->setWidgetResizable(true);
    scroller->setMaximumHeight(180);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *members = new QWidget(scroller);
    m_members = new QVBoxLayout(members);
    m_members->setContentsMargins(0, 0, 0, 0);
    m_members->setSpacing(4);
    scroller->setWidget(members);
    column->addWidget(scroller);
    column->addLayout(buttonBar());

    connect(&m_status, &StatusController::inspectedChanged, this, [this] {
        const auto &inspected = m_status.inspected();
        // done() clears the inspected group after the sheet is hidden, which brings this signal
        // back. The visibility test keeps that from rejecting a second time.
        if (!inspected) {
            // Cleared elsewhere: the sheet has nothing left to show.
            if (isVisible())
                reject();
            return;
        }
        // Compared before m_group is overwritten. A new sample of the same group redraws its
        // figures without reading the details again.
        const bool otherLeader = inspected->leaderPID != m_group.leaderPID;
        m_group = *inspected;
        showGroup();
        if (otherLeader)
            loadDetails();
    });
    // Comes last because showGroup writes to the labels, the member column and the buttons made
    // above.
    showGroup();
    loadDetails();
}

// The icon and the name are placeholders here until showGroup fills them.
QWidget *StatusProcessInspector::titleBar()
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_icon = new StatusAppIcon(m_group.executablePath, 36, bar);
    m_icon->setObjectName(QStringLiteral("qv-status-inspector-icon"));
    row->addWidget(m_icon);
    m_name = textLabel({}, QVFonts::display(20, QFont::Medium), QVStyle::text(), bar);
    m_name->setObjectName(QStringLiteral("qv-status-inspector-name"));
    row->addWidget(m_name, 1);
    auto *close = new QVIconButton(QStringLiteral("x"), 18, bar);
    close->setObjectName(QStringLiteral("qv-status-inspector-close"));
    close->setAccessibleName(tr("Close"));
    QPalette palette = close->palette();
    palette.setColor(QPalette::ButtonText, QVStyle::secondaryText());
    close->setPalette(palette);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    row->addWidget(close);
    return bar;
}

QHBoxLayout *StatusProcessInspector::buttonBar()
{
    auto *row = new QHBoxLayout;
    m_quit = new QPushButton(tr("Quit"), this);
    m_forceQuit = new QPushButton(tr("Force Quit"), this);
    connect(m_quit, &QPushButton::clicked, this, [this] { quit(StatusPendingAction::Kind::quit); });
    connect(m_forceQuit, &QPushButton::clicked, this, [this] { quit(StatusPendingAction::Kind::forceQuit); });
    row->addWidget(m_quit);
    row->addWidget(m_forceQuit);
    row->addStretch(1);
    auto *copy = new QPushButton(tr("Copy summary"), this);
    // The buttons use m_group as it is at the click, so they act on the group currently shown.
    connect(copy, &QPushButton::clicked, this, [this] { m_actions.copySummary(m_group); });
    row->addWidget(copy);
    m_reveal = new QPushButton(tr("Show in Folder"), this);
    connect(m_reveal, &QPushButton::clicked, this, [this] { m_actions.reveal(m_group); });
    row->addWidget(m_reveal);
    // Push buttons in a dialog are auto-default, and Return could then press Quit. Switching that
    // off leaves them to a deliberate click or key press.
    for (QPushButton *button : {m_quit, m_forceQuit, copy, m_reveal})
        button->setAutoDefault(false);
    return row;
}

// One member gives "1 process"; zero or several give "0 processes" or "3 processes". asprintf
// writes the percentage with a point in any locale.
QString StatusProcessInspector::summary(const StatusProcessGroup &group)
{
    const std::size_t count = group.members.size();
    return QString::number(count) + (count == 1 ? tr(" process") : tr(" processes")) + tr(" · CPU ")
        + QString::asprintf("%.1f", group.cpuPercent) + tr("% · Memory ") + memory(group.memoryBytes)
        + QStringLiteral(" · ") + QString::fromStdString(StatusFormat::milliwatts(group.powerWatts)) + tr(" mW");
}

// Adds up the members' own totals, stopping at the largest number instead of wrapping back to a
// small one.
QString StatusProcessInspector::diskIO(const StatusProcessGroup &group)
{
    std::uint64_t read = 0;
    std::uint64_t written = 0;
    for (const StatusProcess &member : group.members) {
        read = saturatingAdd(read, member.diskReadBytes);
        written = saturatingAdd(written, member.diskWrittenBytes);
    }
    return fileBytes(read) + tr(" read · ") + fileBytes(written) + tr(" written");
}

// The group's age is its leader's. There is no value, and so no row, when the leader is not among
// the members, has no start time, or the span has no text. The caller passes the time, so the
// result depends on the arguments alone.
std::optional<QString> StatusProcessInspector::started(
    const StatusProcessGroup &group, std::chrono::system_clock::time_point now)
{
    const auto leader = std::ranges::find(group.members, group.leaderPID, &StatusProcess::pid);
    if (leader == group.members.end() || !leader->startedAt)
        return std::nullopt;
    const auto span
        = StatusDurationText::abbreviated(std::chrono::duration_cast<std::chrono::seconds>(now - *leader->startedAt));
    if (!span)
        return std::nullopt;
    return QString::fromStdString(*span) + tr(" ago");
}

// Keeps the given order, as in "init 1  ›  bash 812"; an empty list gives an empty text.
QString StatusProcessInspector::chain(const std::vector<StatusProcessDetails::Ancestor> &ancestors)
{
    QStringList entries;
    for (const auto &ancestor : ancestors)
        entries << QString::fromStdString(ancestor.name) + QLatin1Char(' ') + QString::number(ancestor.pid);
    return entries.join(QStringLiteral("  \u203A  "));
}

// The leader's pid is captured when the read is planned, so a planned read can tell that it is out
// of date. With this as the timer's context, a sheet deleted first is not called back.
void StatusProcessInspector::loadDetails()
{
    // After the sheet first shows: the title, summary and members do not wait for /proc.
    QTimer::singleShot(0, this, [this, leader = m_group.leaderPID] {
        if (leader != m_group.leaderPID)
            return; // another group came meanwhile; its own load follows
        m_details = m_actions.services().details(leader);
        showDetails();
    });
}

void StatusProcessInspector::showGroup()
{
    m_icon->setPath(m_group.executablePath);
    m_icon->setIcon(m_group.icon);
    m_name->setText(QString::fromStdString(m_group.name));
    m_summary->setText(summary(m_group));
    // An ended leader's pid may be another process's by now: nothing is offered for it.
    const bool quittable = !m_status.inspectedEnded() && StatusProcessActions::canQuit(m_group);
    // Both quit buttons disappear when they do not apply, while the folder button stays in place
    // and is merely disabled without a path.
    m_quit->setVisible(quittable);
    m_forceQuit->setVisible(quittable);
    m_reveal->setEnabled(m_group.executablePath.has_value());

    // The rows are rebuilt from scratch, the closing stretch included, because members come and go
    // between samples.
    clear(m_members);
    auto *content = m_members->parentWidget();
    for (const StatusProcess &member : m_group.members) {
        auto *line = new QHBoxLayout;
        line->setSpacing(0);
        auto *name = new QVElidedLabel(content);
        name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        name->setElideMode(Qt::ElideRight);
        name->setColour(QVStyle::text());
        name->setText(QString::fromStdString(member.name));
        line->addWidget(name, 1);
        // Each row is a layout of its own, so fixed widths are what line the figures up. They take
        // 60 + 60 + 80 = 200 pixels, and the name gets the rest.
        const std::pair<QString, int> figures[] = {{QString::number(member.pid), 60},
            {QString::asprintf("%.1f", member.cpuPercent) + QLatin1Char('%'), 60}, {memory(member.memoryBytes), 80}};
        for (std::size_t index = 0; index < std::size(figures); ++index) {
            QLabel *figure = textLabel(figures[index].first, QVStyle::systemFont(12),
                index == 0 ? QVStyle::secondaryText() : QVStyle::text(), content);
            figure->setFixedWidth(figures[index].second);
            figure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line->addWidget(figure);
        }
        m_members->addLayout(line);
    }
    // Keeps a short list at the top of the view.
    m_members->addStretch(1);
    // The disk and start rows depend on the group too, so they are redrawn with it. Before the
    // first read there are no details and that part stays hidden.
    if (m_details)
        showDetails();
}

// Uses m_details without a test, so it must be set by then: loadDetails assigns it just before the
// call and showGroup checks it.
void StatusProcessInspector::showDetails()
{
    m_chain->setText(chain(m_details->parentChain));
    m_chain->setVisible(!m_details->parentChain.empty());
    clear(m_grid);
    // This and the next helper turn a missing value into a missing text, so the loop below can
    // skip both kinds in the same way.
    const auto number
        = [](std::optional<int> value) { return value ? std::optional(QString::number(*value)) : std::nullopt; };
    const auto text = [](const std::optional<std::string> &value) {
        return value ? std::optional(QString::fromStdString(*value)) : std::nullopt;
    };
    // The order here is the order on the sheet.
    const std::pair<QString, std::optional<QString>> rows[] = {
        {tr("Executable"), text(m_group.executablePath)},
        {tr("User"), text(m_details->user)},
        {tr("Threads"), number(m_details->threads)},
        {tr("Open files"), number(m_details->openFiles)},
        {tr("Disk I/O"), diskIO(m_group)},
        {tr("Started"), started(m_group, m_actions.services().now())},
        {tr("Working folder"), text(m_details->workingDirectory)},
    };
    QWidget *grid = m_grid->parentWidget();
    const QFontMetrics metrics(QVStyle::systemFont(12));
    // The widest label counts even if its row is left out, so the room for values does not change
    // as rows come and go. With labels 90 wide it is 560 - 40 - 90 - 14 = 416 pixels.
    int labelWidth = 0;
    for (const auto &[label, value] : rows)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(label));
    // Cut in the middle, so that a long path keeps its start and its name; the whole text is
    // the hover help and stays selectable.
    const int room = sheetWidth - 2 * 20 - labelWidth - m_grid->horizontalSpacing();
    // Counts the rows shown, so a skipped value leaves no empty row.
    int row = 0;
    for (const auto &[label, value] : rows) {
        if (!value || value->isEmpty())
            continue;
        QLabel *name = textLabel(label, QVStyle::systemFont(12), QVStyle::secondaryText(), grid);
        name->setAlignment(Qt::AlignRight | Qt::AlignTop);
        m_grid->addWidget(name, row, 0);
        QLabel *shown = textLabel(
            metrics.elidedText(*value, Qt::ElideMiddle, room), QVStyle::systemFont(12), QVStyle::text(), grid);
        shown->setObjectName(QStringLiteral("qv-status-inspector-value"));
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        shown->setToolTip(plainToolTip(*value));
        m_grid->addWidget(shown, row, 1);
        ++row;
    }
    m_detailsPart->show();
    // Lets the sheet grow or shrink to the rows just made.
    adjustSize();
}

void StatusProcessInspector::quit(StatusPendingAction::Kind kind)
{
    // The sheet goes first, so that the page's question stands alone.
    const StatusProcessGroup group = m_group;
    reject();
    m_actions.request(kind, group);
}

// Close button, Escape and reject() end up here. The base class hides the sheet first, which the
// inspectedChanged handler relies on; the test avoids clearing a group that has already been
// cleared elsewhere.
void StatusProcessInspector::done(int result)
{
    QDialog::done(result);
    if (m_status.inspected())
        m_status.setInspected(std::nullopt);
}

} // namespace quarnvel
