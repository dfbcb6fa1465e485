/*
 * Builds the status line of the landing page, a short text with the buttons that fit the
 * controller's current phase. Each relevant signal from the controller clears the line and builds
 * it again, so nothing has to be updated piecemeal. The summary and finished phases offer a new
 * scan; the failed phase shows text alone. Clicks call the controller, and the line changes when
 * its signals come back.
 */
#include "clean/ui/CleanLandingDetail.h"

#include "clean/controller/CleanController.h"
#include "clean/controller/CleanPresentation.h"
#include "foundation/FriendlyMessage.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace quarnvel {

namespace {

QFont lineFont()
{
    return QVStyle::systemFont(13);
}

// A text of the line that may be long: at most 500 points wide, as high as its lines.
QLabel *wrappedLabel(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, lineFont(), QVStyle::secondaryText(), parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // One extra pixel keeps a text that just fits from wrapping. A text 320 wide gets 321 and one
    // line; a text 800 wide gets 500 and the height its wrapped lines need.
    const int width = std::min(500, label->fontMetrics().horizontalAdvance(text) + 1);
    label->setFixedSize(width, label->heightForWidth(width));
    return label;
}

} // namespace

CleanLandingDetail::CleanLandingDetail(CleanController &clean, QWidget *parent)
    : CleanButtonLine(5, lineFont(), QVStyle::secondaryText(), QVStyle::text(), parent)
    , m_clean(clean)
{
    setObjectName("qv-clean-landing-detail");
    // The signals in the list must share one member pointer type, or the loop variable can't be
    // deduced.
    for (auto changed : {&CleanController::phaseChanged, &CleanController::resultChanged,
             &CleanController::removalResultChanged, &CleanController::errorMessageChanged})
        connect(&m_clean, changed, this, &CleanLandingDetail::rebuild);
    // Shows the phase the controller is already in, since no signal announces it.
    rebuild();
}

void CleanLandingDetail::rebuild()
{
    clear();
    const auto &result = m_clean.result();
    const bool hasIssues = result && !result->issues.empty();
    switch (m_clean.phase()) {
    case CleanPhase::summary:
        // Skipped items take precedence: a scan with both issues and items to clean reads "Some
        // items were skipped", not "Ready to clean".
        addText(hasIssues                  ? tr("Some items were skipped")
                : !m_clean.items().empty() ? tr("Ready to clean")
                                           : tr("All clean"));
        if (hasIssues)
            addButton(tr("Skipped items"), "qv-clean-landing-issues", [this] { m_clean.setShowingIssues(true); });
        if (m_clean.wantsFullDiskAccess())
            addButton(tr("Allow Folder access"), "qv-clean-landing-disk-access",
                [this] { m_clean.openDiskAccessSettings(); });
        addText(QStringLiteral("\u00b7"));
        addButton(tr("Scan again"), "qv-clean-landing-rescan", [this] { m_clean.startScan(); });
        break;
    case CleanPhase::finished: {
        const auto &removal = m_clean.removalResult();
        // A cancelled run is told apart by its items: none recorded means nothing was changed. The
        // other branch also covers a missing removal result, which removalLine receives as it is.
        if (removal && removal->cancelled)
            addText(removal->items.empty() ? tr("Cleaning stopped. Nothing was changed.") : tr("Cleaning stopped."));
        else // it may say what is wrong with the Trash
            add(wrappedLabel(CleanPresentation::removalLine(removal), this));
        addText(QStringLiteral("\u00b7"));
        addButton(tr("Scan again"), "qv-clean-landing-rescan", [this] { m_clean.startScan(); });
        break;
    }
    case CleanPhase::failed: {
        const auto &error = m_clean.errorMessage();
        // Without an error message a general text takes its place, so the failed phase doesn't
        // show an empty line.
        QLabel *text = wrappedLabel(error
                ? QString::fromStdString(FriendlyMessage::text(*error, FriendlyMessage::Context::action))
                : tr("Scan again to try again."),
            this);
        // At most two lines high.
        text->setFixedHeight(std::min(text->height(), 2 * text->fontMetrics().lineSpacing()));
        add(text);
        break;
    }
    // The remaining phases leave the line empty, as it was cleared above.
    default:
        break;
    }
    // Tells the parent layout to ask for the size again, since the new content may be higher than
    // the old, for example when a message wraps.
    updateGeometry();
}

} // namespace quarnvel
