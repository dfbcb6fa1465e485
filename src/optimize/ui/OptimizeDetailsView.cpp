/*
 * Shows the outcome of an Optimize run as a scrolling page of sections. The constructor builds the
 * lasting frame of header, summary and scroll area; reload() then replaces the whole list content
 * whenever the controller reports a change. During a reload, addGlitches() and addTasks() append
 * to the column in m_rows through addSection(), which also records the section titles. Only the
 * fold state, the last seen phase and the scroll position carry over from one rebuild to the next.
 * Row widgets are not updated in place, so a pointer into the list is good only until the next
 * reload.
 */
#include "optimize/ui/OptimizeDetailsView.h"

#include "foundation/Plural.h"
#include "foundation/qt/ShownText.h"
#include "optimize/controller/OptimizeController.h"
#include "optimize/controller/OptimizeTitles.h"
#include "optimize/ui/OptimizeOutcomeRow.h"
#include "optimize/ui/OptimizeViewStyle.h"
#include "ui/QVBackButton.h"
#include "ui/QVElidedLabel.h"
#include "ui/QVFonts.h"
#include "ui/QVText.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quarnvel {

namespace {

using Style = OptimizeViewStyle;

constexpr int fadeHeight = 8;
// Limits both the header and the column of rows, so the two stay equally wide on a broad window.
constexpr int widestContent = 1600;
constexpr int foldMilliseconds = 200;

// The quiet rows open and close in an ease-out of 0.2 s; the animation goes with the rows.
QPropertyAnimation *foldAnimation(QWidget *rows, int from, int to)
{
    auto *animation = new QPropertyAnimation(rows, "maximumHeight", rows);
    animation->setObjectName(QStringLiteral("qv-optimize-details-skipped-fold"));
    animation->setDuration(foldMilliseconds);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(from);
    animation->setEndValue(to);
    return animation;
}

// Fades the list's first and last eight pixels into the page: drawn over the rows in the
// page's colour, not through an effect on the list, whose cached picture of the rows left
// parts of earlier frames on the screen when the list scrolled.
class FadeEdges : public QWidget {
public:
    // A child of the viewport, not of the scrolled content, so the fades stay put while the rows
    // move and outlive the content that reload() replaces.
    explicit FadeEdges(QWidget *viewport)
        : QWidget(viewport)
    {
        // The overlay covers the whole list; without this it would swallow the clicks meant for
        // the rows and the toggle.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        viewport->installEventFilter(this);
        follow();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Over every row the list is given, at the list's size.
        if (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)
            follow();
        // Only watches: the viewport still has to handle the event itself.
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor page = palette().color(QPalette::Window);
        // Keeps the page's colour and drops only its opacity, so the gradient does not pass
        // through another hue.
        QColor clear = page;
        clear.setAlpha(0);
        // Half the height is the limit in a very low list: at 10 pixels each band is 5 high and
        // the two meet without overlapping, while at 600 both get the full 8.
        const int edge = std::min(fadeHeight, height() / 2);
        QLinearGradient top(0, 0, 0, edge);
        top.setColorAt(0, page);
        top.setColorAt(1, clear);
        painter.fillRect(0, 0, width(), edge, top);
        QLinearGradient bottom(0, height() - edge, 0, height());
        bottom.setColorAt(0, clear);
        bottom.setColorAt(1, page);
        painter.fillRect(0, height() - edge, width(), edge, bottom);
    }

private:
    // Raising matters as much as resizing: a content widget added later would otherwise lie above
    // the fades and hide them.
    void follow()
    {
        setGeometry(parentWidget()->rect());
        raise();
    }
};

QString serviceName(QuickFixService service)
{
    return shownTitle(service);
}

QString glitchWord(QuickFixStatus status)
{
    // With no default label, a compiler that checks enum switches can point out a new status.
    // Cancelled leaves the switch and takes the final return, which also gives the function a
    // result on every path.
    switch (status) {
    case QuickFixStatus::refreshed:
        return OptimizeDetailsView::tr("Refreshed");
    case QuickFixStatus::skipped:
        return OptimizeDetailsView::tr("Skipped");
    case QuickFixStatus::failed:
        return OptimizeDetailsView::tr("Failed");
    case QuickFixStatus::cancelled:
        break;
    }
    return OptimizeDetailsView::tr("Stopped");
}

QString groupHeading(TuneUpGroup group)
{
    switch (group) {
    case TuneUpGroup::launchSpeed:
        return OptimizeDetailsView::tr("Faster launches");
    case TuneUpGroup::databases:
        return OptimizeDetailsView::tr("Databases");
    case TuneUpGroup::networkSearch:
        return OptimizeDetailsView::tr("Search");
    case TuneUpGroup::maintenance:
        break;
    }
    return OptimizeDetailsView::tr("Housekeeping");
}

QString countPhrase(std::size_t count, const char *noun)
{
    return QString::fromStdString(plural(static_cast<std::int64_t>(count), noun));
}

// Sorted by the tasks' places in the full run; outcomes of one task keep their order.
std::vector<OptimizeTaskOutcome> ordered(std::vector<OptimizeTaskOutcome> outcomes)
{
    // The sort key is a task's index in the run order: eraseDownloadLog has 3 and
    // forgetWindowRestore 8, so the former comes first although the enum lists them the other way
    // round. A task absent from the order would get the array's size as its key and sort last.
    const auto &order = tuneUpExecutionOrder();
    std::ranges::stable_sort(outcomes, {},
        [&order](const OptimizeTaskOutcome &outcome) { return std::ranges::find(order, outcome.id) - order.begin(); });
    return outcomes;
}

// Returns copies in the controller's order; callers that show rows pass them through ordered()
// afterwards.
std::vector<OptimizeTaskOutcome> withStatus(const OptimizeController &optimize, OptimizeTaskStatus status)
{
    std::vector<OptimizeTaskOutcome> found;
    std::ranges::copy_if(optimize.outcomes(), std::back_inserter(found),
        [status](const OptimizeTaskOutcome &outcome) { return outcome.status == status; });
    return found;
}

// Adding inner to the layout makes the box its parent, so the box owns it from then on and the
// caller places only the box.
QWidget *margined(QWidget *inner, QMargins margins, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->addWidget(inner);
    return box;
}

// The row that folds and unfolds the quiet tasks.
class SkippedToggle : public QAbstractButton {
public:
    // The expanded state is fixed for the life of the button. Changing between "Show" and "Hide"
    // takes a reload(), which creates a new toggle.
    SkippedToggle(QString sentence, bool expanded, QWidget *parent)
        : QAbstractButton(parent)
        , m_expanded(expanded)
    {
        setText(std::move(sentence));
        setObjectName(QStringLiteral("qv-optimize-details-skipped-toggle"));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        // Has to agree with paintEvent(), which spends 62 pixels of width on insets, the symbol
        // column and a gap. The 120 therefore leave 58 for the action word before the sentence is
        // elided, and the 6 * 2 matches the vertical insets.
        return {QFontMetrics(Style::rowFont()).horizontalAdvance(text()) + 120,
            6 * 2 + QFontMetrics(Style::rowFont()).height()};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect line = rect().adjusted(12, 6, -12, -6);
        painter.setFont(Style::symbolFont());
        painter.setPen(Style::secondary());
        painter.drawText(QRect(line.left(), line.top(), 14, line.height()), Qt::AlignCenter, QStringLiteral("\u25cb"));
        const QString action = m_expanded ? OptimizeDetailsView::tr("Hide") : OptimizeDetailsView::tr("Show");
        painter.setFont(Style::reasonFont());
        // Measured while the reason font is still set, because the painter's metrics follow its
        // current font and the sentence below uses another.
        const int actionWidth = painter.fontMetrics().horizontalAdvance(action);
        painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, action);
        painter.setFont(Style::rowFont());
        painter.setPen(Style::skippedText());
        // The sentence gets what the symbol column, the gap and the action word leave over. At a
        // widget width of 600 with a 30-pixel action word, the line is 576 wide and the sentence
        // 576 - 26 - 12 - 30 = 508.
        const QRect sentence(line.left() + 26, line.top(), line.width() - 26 - 12 - actionWidth, line.height());
        painter.drawText(sentence, Qt::AlignLeft | Qt::AlignVCenter,
            painter.fontMetrics().elidedText(text(), Qt::ElideRight, sentence.width()));
    }

private:
    bool m_expanded;
};

} // namespace

// Builds the parts that survive a reload. The title starts as null because its parent, the header,
// is created only in the body; it must be set before the closing reload(), which may hand it the
// focus.
OptimizeDetailsView::OptimizeDetailsView(OptimizeController &optimize, QWidget *parent)
    : QWidget(parent)
    , m_optimize(optimize)
    , m_title(nullptr)
    , m_summary(new QLabel(this))
    , m_list(new QScrollArea(this))
{
    setObjectName(QStringLiteral("qv-optimize-details"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 22, 0, 0);
    page->setSpacing(0);

    auto *header = new QWidget(this);
    header->setMaximumWidth(widestContent);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(24, 0, 24, 12);
    headerColumn->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    auto *back = new QVBackButton(header);
    back->setObjectName(QStringLiteral("qv-optimize-details-close"));
    back->setToolTip(tr("Close"));
    back->setAccessibleName(tr("Close"));
    connect(back, &QAbstractButton::clicked, this, &OptimizeDetailsView::close);
    titleRow->addWidget(back);
    m_title = plainLabel(tr("Optimize results"), QVFonts::display(28, QFont::Medium), Style::resultText(), header);
    m_title->setObjectName(QStringLiteral("qv-optimize-details-title"));
    m_title->setAccessibleName(m_title->text());
    // A label takes no keyboard focus by default. This puts the title in the tab order, and
    // reload() moves the focus here when the page opens.
    m_title->setFocusPolicy(Qt::TabFocus);
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);
    headerColumn->addLayout(titleRow);
    m_summary->setFont(Style::rowFont());
    m_summary->setObjectName(QStringLiteral("qv-optimize-details-summary"));
    m_summary->setWordWrap(true);
    // Keeps markup characters in a summary as plain text instead of letting the label detect rich
    // text.
    m_summary->setTextFormat(Qt::PlainText);
    setTextColour(m_summary, Style::secondary());
    m_summary->setContentsMargins(44, 0, 0, 0);
    headerColumn->addWidget(m_summary);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *centred = new QHBoxLayout;
    centred->addStretch(0);
    // The header has the only non-zero stretch in this row, so it is the first to take the width,
    // up to widestContent.
    centred->addWidget(header, 1);
    centred->addStretch(0);
    page->addLayout(centred);

    m_list->setObjectName(QStringLiteral("qv-optimize-details-list"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    // A permanent bar keeps the viewport's width the same when folding or unfolding changes the
    // height of the content, so the rows do not shift sideways.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    // The viewport owns the overlay through the parent link, so no pointer is kept.
    new FadeEdges(m_list->viewport());
    page->addWidget(m_list, 1);

    connect(&m_optimize, &OptimizeController::changed, this, &OptimizeDetailsView::reload);
    // Fills the list once by hand, since the connection only brings changes from now on.
    reload();
}

// Picks the sentence under the title, and the order of the tests matters. A check-only, cancelled
// or failed run takes the controller's own summary before the counts are looked at. Otherwise 5
// completed and 3 skipped tasks give the full counts, 0 completed and 4 skipped give "Nothing
// needed fixing", and 5 completed alone reach the last line.
QString OptimizeDetailsView::resultSummary(const OptimizeController &optimize)
{
    const std::size_t c = withStatus(optimize, OptimizeTaskStatus::completed).size();
    const std::size_t f = withStatus(optimize, OptimizeTaskStatus::failed).size();
    const std::size_t s = withStatus(optimize, OptimizeTaskStatus::skipped).size();
    const std::size_t n = withStatus(optimize, OptimizeTaskStatus::notRun).size();
    const std::size_t k = withStatus(optimize, OptimizeTaskStatus::found).size();
    const auto &result = optimize.result();
    if (optimize.lastMode() == OptimizeExecutionMode::assessOnly || (result && (result->cancelled || result->failure)))
        return optimize.summary();
    if (f > 0 || n > 0 || k > 0 || (c > 0 && s > 0))
        return optimize.outcomeCounts(true);
    if (c == 0 && s > 0)
        return tr("Nothing needed fixing");
    return countPhrase(c, "task") + tr(" completed");
}

QStringList OptimizeDetailsView::sectionTitles() const
{
    return m_sections;
}

void OptimizeDetailsView::close()
{
    // Goes back only from the details phase, so a call in another phase does not force the
    // controller to the summary.
    if (m_optimize.phase() == OptimizePhase::details)
        m_optimize.setPhase(OptimizePhase::summary);
}

// The two directions differ in when they rebuild. Unfolding reloads first, because the rows do not
// exist while folded, and then animates the new ones. Folding animates the rows on screen and
// reloads afterwards to remove them.
void OptimizeDetailsView::toggleSkipped()
{
    if (!m_showingSkipped) {
        m_showingSkipped = true;
        reload();
        if (m_skippedRows) {
            // Closed before the animation starts, so the new rows do not appear at full height for
            // a moment.
            m_skippedRows->setMaximumHeight(0);
            // The rows were created just now and have no final height yet, so the target comes
            // from the size hint.
            QPropertyAnimation *unfold = foldAnimation(m_skippedRows, 0, m_skippedRows->sizeHint().height());
            // Lifts the height limit at the end; otherwise rows that later need more room would be
            // cut off at the animated height. With the rows as context, the connection ends if a
            // reload deletes them first.
            connect(unfold, &QPropertyAnimation::finished, m_skippedRows,
                [rows = m_skippedRows] { rows->setMaximumHeight(QWIDGETSIZE_MAX); });
            unfold->start(QAbstractAnimation::DeleteWhenStopped);
        }
        return;
    }
    // Cleared before the animation, so a reload in the meantime already builds the folded list.
    m_showingSkipped = false;
    if (!m_skippedRows) {
        reload();
        return;
    }
    QPropertyAnimation *fold = foldAnimation(m_skippedRows, m_skippedRows->height(), 0);
    // This reload drops the closed rows and brings a toggle that reads "Show".
    connect(fold, &QPropertyAnimation::finished, this, &OptimizeDetailsView::reload);
    fold->start(QAbstractAnimation::DeleteWhenStopped);
}

void OptimizeDetailsView::reload()
{
    // Every opening starts with the quiet tasks folded.
    const bool shown = m_optimize.phase() == OptimizePhase::details;
    // Acts only on the change into the details phase. Later changes while the page is open leave
    // the fold state and the focus alone. The focus waits for the event loop, after the handlers
    // of the current signal.
    if (shown && !m_wasShown) {
        m_showingSkipped = false;
        // Assistive technologies land on the title once per opening.
        QTimer::singleShot(0, m_title, [title = m_title] { title->setFocus(Qt::OtherFocusReason); });
    }
    m_wasShown = shown;

    m_summary->setText(resultSummary(m_optimize));
    // The old rows go away with the old content below. addTasks() sets the pointer again only when
    // the quiet tasks are unfolded, and toggleSkipped() relies on null meaning that there are no
    // rows.
    m_skippedRows = nullptr;
    // Read before the content is replaced, since a new widget does not keep the old scroll
    // position.
    const int scrolled = m_list->verticalScrollBar() ? m_list->verticalScrollBar()->value() : 0;
    // Created without a parent and filled completely before it is shown. setWidget() below takes
    // ownership and deletes the previous content with its rows.
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("qv-optimize-details-rows"));
    m_content->setAutoFillBackground(false);
    auto *outer = new QHBoxLayout(m_content);
    outer->setContentsMargins(12, 0, 12, 12);
    auto *column = new QWidget(m_content);
    column->setMaximumWidth(widestContent);
    // The add methods append to this layout and take its column as the parent of their widgets, so
    // it must exist before they run.
    m_rows = new QVBoxLayout(column);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    outer->addWidget(column);
    m_sections.clear();
    addGlitches();
    addTasks();
    // Has to come last: it takes up the spare height, so a short list stays at the top instead of
    // spreading out.
    m_rows->addStretch(1);
    m_list->setWidget(m_content);
    // The scroll bar clamps the value to its range, so a position beyond the end of a shorter list
    // becomes the last possible one.
    m_list->verticalScrollBar()->setValue(scrolled);
}

// Appends a heading with its count and a separator, then returns an empty layout already placed
// below them. The caller adds its rows there, so sections appear in the order of the calls. Call
// it only for a section with something to show, as it draws the heading even for a count of 0.
QVBoxLayout *OptimizeDetailsView::addSection(const QString &title, std::size_t count)
{
    m_sections << title;
    QWidget *parent = m_rows->parentWidget();
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(12, 8, 12, 8);
    titleRow->setSpacing(8);
    auto *heading = plainLabel(title, Style::sectionFont(), Style::resultText(), parent);
    heading->setObjectName(QStringLiteral("qv-optimize-details-section"));
    titleRow->addWidget(heading, 0, Qt::AlignBaseline);
    titleRow->addStretch(1);
    titleRow->addWidget(
        plainLabel(QString::number(count), Style::countFont(), Style::faded(Style::resultAccent(), 0.65), parent), 0,
        Qt::AlignBaseline);
    m_rows->addLayout(titleRow);
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain widget paints no background of its own; with this on, the window colour set below
    // becomes the line.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Style::separator());
    line->setPalette(palette);
    m_rows->addWidget(margined(line, {12, 0, 12, 0}, parent));
    auto *content = new QVBoxLayout;
    content->setSpacing(0);
    m_rows->addLayout(content);
    return content;
}

void OptimizeDetailsView::addGlitches()
{
    const auto &glitches = m_optimize.glitches();
    if (glitches.empty())
        return;
    QVBoxLayout *content = addSection(tr("Service refreshes"), glitches.size());
    QWidget *parent = m_rows->parentWidget();
    // When every service was refreshed, one row stands for them all and the reasons move to its
    // tooltip. A single other status brings separate rows: three refreshed and one failed service
    // give four.
    if (std::ranges::all_of(glitches, [](const QuickFixOutcome &o) { return o.status == QuickFixStatus::refreshed; })) {
        QStringList entries;
        for (const QuickFixOutcome &outcome : glitches)
            entries << serviceName(outcome.id) + QStringLiteral(": ") + QString::fromStdString(outcome.reason);
        const QString sentence = glitches.size() == 1 ? tr("The service was refreshed")
                                                      : tr("All %1 services were refreshed").arg(glitches.size());
        auto *row = new QWidget(parent);
        row->setObjectName(QStringLiteral("qv-optimize-glitch-normal-summary"));
        row->setAccessibleName(sentence);
        // The same entries serve two readers: joined by blanks as a description for assistive
        // technologies, and one per line in the tooltip.
        row->setAccessibleDescription(entries.join(QLatin1Char(' ')));
        row->setToolTip(plainToolTip(entries.join(QLatin1Char('\n'))));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(12, 4, 12, 4);
        line->setSpacing(12);
        auto *check
            = plainLabel(QStringLiteral("\u2713"), Style::symbolFont(), Style::faded(Style::resultAccent(), 0.78), row);
        check->setFixedWidth(14);
        line->addWidget(check);
        line->addWidget(plainLabel(sentence, Style::rowFont(), Style::resultText(), row));
        line->addStretch(1);
        content->addWidget(row);
        return;
    }
    for (const QuickFixOutcome &outcome : glitches) {
        const QString word = glitchWord(outcome.status);
        const QString reason = QString::fromStdString(outcome.reason);
        auto *row = new QWidget(parent);
        // Uses the identifier, not the shown title, so the object name, such as
        // "qv-optimize-glitch-spotlight", does not change with the language.
        row->setObjectName(QStringLiteral("qv-optimize-glitch-") + QString::fromUtf8(toString(outcome.id)));
        row->setAccessibleName(serviceName(outcome.id) + QStringLiteral(", ") + word);
        row->setAccessibleDescription(word + QStringLiteral(". ") + reason);
        row->setToolTip(plainToolTip(reason));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(12, 4, 12, 4);
        line->setSpacing(12);
        auto *name = new QVElidedLabel(row);
        name->setText(serviceName(outcome.id));
        name->setFont(Style::rowFont());
        name->setColour(Style::resultText());
        name->setElideMode(Qt::ElideMiddle);
        name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        line->addWidget(name, 0);
        line->addSpacing(12);
        line->addStretch(1);
        // A refreshed service shows its status word alone; its reason remains in the tooltip and
        // the accessible description.
        if (outcome.status != QuickFixStatus::refreshed && !reason.isEmpty()) {
            auto *because = new QVElidedLabel(row);
            because->setObjectName(QStringLiteral("qv-optimize-glitch-reason"));
            because->setText(reason);
            because->setFont(Style::reasonFont());
            because->setColour(Style::faded(Style::secondary(), 0.8));
            because->setElideMode(Qt::ElideRight);
            because->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line->addWidget(because, 1);
        }
        line->addWidget(plainLabel(word, Style::countFont(),
            outcome.status == QuickFixStatus::failed ? Style::warning() : Style::secondary(), row));
        content->addWidget(row);
    }
}

// Adds the sections in a fixed order: completed tasks by group, then failed, not run and found
// ones, and the quiet tasks last. A status without outcomes gets no section.
void OptimizeDetailsView::addTasks()
{
    QWidget *parent = m_rows->parentWidget();
    const auto completed = withStatus(m_optimize, OptimizeTaskStatus::completed);
    const auto skipped = withStatus(m_optimize, OptimizeTaskStatus::skipped);
    if (!completed.empty()) {
        QVBoxLayout *content = addSection(tr("Completed"), completed.size());
        for (const TuneUpGroup group :
            {TuneUpGroup::launchSpeed, TuneUpGroup::databases, TuneUpGroup::networkSearch, TuneUpGroup::maintenance}) {
            std::vector<OptimizeTaskOutcome> members;
            // The loop variable hides the function of the same name, so the call has to be
            // qualified.
            std::ranges::copy_if(completed, std::back_inserter(members),
                [group](const OptimizeTaskOutcome &outcome) { return quarnvel::group(outcome.id) == group; });
            if (members.empty())
                continue;
            auto *heading = plainLabel(
                groupHeading(group), Style::sectionFont(), Style::faded(Style::resultAccent(), 0.7), parent);
            heading->setObjectName(QStringLiteral("qv-optimize-details-group"));
            content->addWidget(margined(heading, {12, 16, 12, 0}, parent));
            for (const OptimizeTaskOutcome &outcome : ordered(members))
                content->addWidget(new OptimizeOutcomeRow(outcome, parent));
        }
    }
    // What needs the user's eye shows unfolded, each row with its reason.
    for (const auto &[status, title] :
        {std::pair {OptimizeTaskStatus::failed, tr("Failed")}, std::pair {OptimizeTaskStatus::notRun, tr("Didn't run")},
            std::pair {OptimizeTaskStatus::found, tr("Found")}}) {
        const auto members = withStatus(m_optimize, status);
        if (members.empty())
            continue;
        QVBoxLayout *content = addSection(title, members.size());
        for (const OptimizeTaskOutcome &outcome : ordered(members))
            content->addWidget(new OptimizeOutcomeRow(outcome, parent));
    }
    if (skipped.empty())
        return;
    // After a check-only run the skipped outcomes are what was examined, so the heading and the
    // sentence say that nothing was changed instead of that nothing needed fixing.
    const bool checking = m_optimize.lastMode() == OptimizeExecutionMode::assessOnly;
    QVBoxLayout *content = addSection(checking ? tr("Checked") : tr("Nothing to fix"), skipped.size());
    const QString sentence = checking
        ? countPhrase(skipped.size(), "task") + tr(" checked; nothing was changed. Show to see what each would do.")
        : countPhrase(skipped.size(), "check") + tr(" found nothing that needed fixing");
    auto *toggle = new SkippedToggle(sentence, m_showingSkipped, parent);
    // Queued because the slot can reload at once, which deletes this very button; a direct call
    // would do so while the button is still handling its click.
    connect(toggle, &QAbstractButton::clicked, this, &OptimizeDetailsView::toggleSkipped, Qt::QueuedConnection);
    content->addWidget(toggle);
    // Folded rows are not created at all. When unfolded they share one container, so a single
    // maximumHeight animation moves them together.
    if (m_showingSkipped) {
        m_skippedRows = new QWidget(parent);
        m_skippedRows->setObjectName(QStringLiteral("qv-optimize-details-skipped-rows"));
        auto *rows = new QVBoxLayout(m_skippedRows);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (const OptimizeTaskOutcome &outcome : ordered(skipped))
            rows->addWidget(new OptimizeOutcomeRow(outcome, m_skippedRows));
        content->addWidget(m_skippedRows);
    }
}

} // namespace quarnvel
