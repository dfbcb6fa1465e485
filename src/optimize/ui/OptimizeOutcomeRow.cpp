/*
 * Builds one result row from an outcome and places its labels by hand, without a layout. The
 * constructor fixes the texts and colours; m_reason stays null when reasonLine returns nothing,
 * and the size methods branch on that. fitsWide decides between one line and a wrapped reason
 * below. heightForWidth and resizeEvent both ask it, so the height promised to the parent layout
 * matches the placing; a change of spacing in one must be made in the other.
 */
#include "optimize/ui/OptimizeOutcomeRow.h"

#include "foundation/FriendlyMessage.h"
#include "foundation/qt/ShownText.h"
#include "optimize/controller/OptimizeTitles.h"
#include "optimize/ui/OptimizeViewStyle.h"
#include "ui/QVText.h"

#include <QLabel>

namespace quarnvel {

namespace {

constexpr int sideMargin = 12;
constexpr int verticalMargin = 4;
constexpr int symbolWidth = 14;
constexpr int spacing = 12;
// Where the title begins, and the reason when it sits below: 12 + 14 + 12 = 38 pixels from the
// left edge.
constexpr int textLeft = sideMargin + symbolWidth + spacing;
constexpr int narrowSpacing = 2;

// Failed is returned after the switch, so every path gives a word. tr is called through the class
// to use its translation context.
QString statusWord(OptimizeTaskStatus status)
{
    switch (status) {
    case OptimizeTaskStatus::completed:
        return OptimizeOutcomeRow::tr("Completed");
    case OptimizeTaskStatus::skipped:
        return OptimizeOutcomeRow::tr("Skipped");
    case OptimizeTaskStatus::notRun:
        return OptimizeOutcomeRow::tr("Didn't run");
    case OptimizeTaskStatus::found:
        return OptimizeOutcomeRow::tr("Found");
    case OptimizeTaskStatus::failed:
        break;
    }
    return OptimizeOutcomeRow::tr("Failed");
}

QString statusSymbol(OptimizeTaskStatus status)
{
    switch (status) {
    case OptimizeTaskStatus::completed:
        return QStringLiteral("\u2713");
    case OptimizeTaskStatus::skipped:
        return QStringLiteral("\u25cb");
    case OptimizeTaskStatus::notRun:
        return QStringLiteral("\u2298");
    case OptimizeTaskStatus::found:
        return QStringLiteral("\u25c6");
    case OptimizeTaskStatus::failed:
        break;
    }
    return QStringLiteral("\u2691");
}

} // namespace

QString OptimizeOutcomeRow::reasonLine(const OptimizeTaskOutcome &outcome)
{
    // Of the completions only those that move files have a line, naming each: the clean-up of
    // background services (to the Trash) and the repairs that set damaged files aside.
    const bool moves = outcome.id == TuneUpTask::removeOrphanAgents || outcome.id == TuneUpTask::replaceDamagedSettings
        || outcome.id == TuneUpTask::repairRecentLists;
    // Anything short of completed qualifies, a completion only when its task moves files. A
    // missing or empty reason still gives an empty line, which the constructor takes as no label.
    const bool named = outcome.status != OptimizeTaskStatus::completed || moves;
    if (!named || !outcome.reason || outcome.reason->empty())
        return {};
    if (outcome.status == OptimizeTaskStatus::failed)
        return QString::fromStdString(FriendlyMessage::text(*outcome.reason, FriendlyMessage::Context::action));
    return QString::fromStdString(*outcome.reason);
}

OptimizeOutcomeRow::OptimizeOutcomeRow(const OptimizeTaskOutcome &outcome, QWidget *parent)
    : QWidget(parent)
    , m_symbol(new QLabel(statusSymbol(outcome.status), this))
    , m_title(new QLabel(shownTitle(outcome.id), this))
{
    setObjectName(QStringLiteral("qv-optimize-result-") + QString::fromUtf8(toString(outcome.id)));
    setAccessibleName(m_title->text() + QStringLiteral(", ") + statusWord(outcome.status));
    // Assistive tools get the reason as given, even for a completion whose row shows none.
    setAccessibleDescription(QString::fromStdString(outcome.reason.value_or(std::string())));
    const bool skipped = outcome.status == OptimizeTaskStatus::skipped;
    m_symbol->setFont(OptimizeViewStyle::symbolFont());
    // Failed tasks and those that did not run share the warning colour, skipped ones recede, and
    // completed and found ones take the accent.
    setTextColour(m_symbol,
        outcome.status == OptimizeTaskStatus::failed || outcome.status == OptimizeTaskStatus::notRun
            ? OptimizeViewStyle::warning()
            : skipped ? OptimizeViewStyle::secondary()
                      : OptimizeViewStyle::resultAccent());
    m_title->setFont(OptimizeViewStyle::rowFont());
    const QColor text = skipped ? OptimizeViewStyle::skippedText() : OptimizeViewStyle::resultText();
    setTextColour(m_title, text);
    if (const QString reason = reasonLine(outcome); !reason.isEmpty()) {
        // The fade multiplies the title's own alpha: over an opaque base, a normal row's reason
        // ends at 0.82 times 0.72, about 0.59, so it stays fainter than its title.
        m_reason = plainLabel(reason, OptimizeViewStyle::reasonFont(), OptimizeViewStyle::faded(text, 0.72), this);
        m_reason->setObjectName(QStringLiteral("qv-optimize-result-reason"));
        m_reason->setWordWrap(true);
        setToolTip(plainToolTip(reason));
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString OptimizeOutcomeRow::shownReason() const
{
    return m_reason ? m_reason->text() : QString();
}

// Call only while there is a reason label. The text width is held to at least 1, since a row
// narrower than its margins would give a negative one: 40 - 38 - 12 = -10.
int OptimizeOutcomeRow::reasonHeight(int width) const
{
    return m_reason->heightForWidth(std::max(1, width - textLeft - sideMargin));
}

bool OptimizeOutcomeRow::fitsWide(int width) const
{
    if (!m_reason)
        return true;
    // At a width of 400, 400 - 38 - 12 = 350 pixels remain; a title of 120 and the gap of 12 leave
    // room for a reason of up to 218.
    const int available = width - textLeft - sideMargin;
    return m_title->sizeHint().width() + spacing + m_reason->fontMetrics().horizontalAdvance(m_reason->text())
        <= available;
}

int OptimizeOutcomeRow::heightForWidth(int width) const
{
    const int line = m_title->sizeHint().height();
    if (!m_reason || fitsWide(width))
        return verticalMargin * 2 + std::max(line, m_reason ? m_reason->fontMetrics().height() : 0);
    // With a title line of 16 and a wrapped reason of 28 this gives 8 + 16 + 2 + 28 = 54.
    return verticalMargin * 2 + line + narrowSpacing + reasonHeight(width);
}

QSize OptimizeOutcomeRow::sizeHint() const
{
    // Exactly the width at which fitsWide turns true, so a row given its hint stays on one line.
    const int wide = textLeft + sideMargin + m_title->sizeHint().width()
        + (m_reason ? spacing + m_reason->fontMetrics().horizontalAdvance(m_reason->text()) : 0);
    return {wide, heightForWidth(wide)};
}

QSize OptimizeOutcomeRow::minimumSizeHint() const
{
    return {textLeft + sideMargin + m_title->sizeHint().width(), heightForWidth(0)};
}

void OptimizeOutcomeRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int width = this->width();
    const int line = m_title->sizeHint().height();
    m_symbol->setGeometry(sideMargin, verticalMargin, symbolWidth, line);
    // Stored for isWide, which therefore describes the last resize and is true before the first.
    m_wide = fitsWide(width);
    const int available = std::max(0, width - textLeft - sideMargin);
    if (!m_reason) {
        m_title->setGeometry(textLeft, verticalMargin, available, line);
        return;
    }
    if (m_wide) {
        // Title at its full size; the reason, on one line, at the far end of the row.
        const int titleWidth = m_title->sizeHint().width();
        m_title->setGeometry(textLeft, verticalMargin, titleWidth, line);
        const int reasonWidth = available - titleWidth - spacing;
        // The reason is centred on the title's line: with heights of 16 and 14 it moves down by 1.
        const int reasonLine = m_reason->fontMetrics().height();
        m_reason->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_reason->setGeometry(
            textLeft + titleWidth + spacing, verticalMargin + (line - reasonLine) / 2, reasonWidth, reasonLine);
    } else {
        m_title->setGeometry(textLeft, verticalMargin, available, line);
        // Set on each pass, because a row can change between the two forms as it is resized.
        m_reason->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_reason->setGeometry(textLeft, verticalMargin + line + narrowSpacing, available, reasonHeight(width));
    }
    // The height depends on the width, so the parent layout is asked again when the two no longer
    // agree; without this a newly wrapped reason could be cut off.
    if (height() != heightForWidth(width))
        updateGeometry();
}

} // namespace quarnvel
