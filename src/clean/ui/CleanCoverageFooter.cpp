/*
 * Builds the footer line with the buttons that explain or widen a scan, and the popover opened
 * from it. The line is made anew from the controller's state whenever the result or the project
 * folders change, so the buttons hold no state of their own. Clicks go back to the controller,
 * except for the first button, which toggles the popover. That popover is placed relative to the
 * button, so the line must have been built before it can open.
 */
#include "clean/ui/CleanCoverageFooter.h"

#include "clean/controller/CleanController.h"
#include "clean/ui/CleanTextButton.h"
#include "foundation/qt/ShownText.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarnvel {

namespace {

QFont footerFont()
{
    return QVStyle::systemFont(12);
}

const QString separator = QStringLiteral("\u00b7");

// A popover card: rounded, outlined and a shade lighter than the cards it lies over.
class CoveragePopover : public QWidget {
public:
    explicit CoveragePopover(QWidget *parent)
        : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    {
        // Lets what lies behind show through at the corners that the rounded card leaves
        // unpainted.
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        // The half-pixel inset keeps the 1-wide outline inside the widget: at a width of 390 the
        // path runs from 0.5 to 389.5 and the stroke covers 0 to 390.
        card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(card, QVStyle::navHover());
        QColor outline = Qt::white;
        outline.setAlphaF(0.14f);
        painter.setPen(QPen(outline, 1));
        painter.drawPath(card);
    }
};

} // namespace

CleanCoverageFooter::CleanCoverageFooter(CleanController &clean, QWidget *parent)
    : CleanButtonLine(12, footerFont(), QVStyle::navText(), QVStyle::navText(), parent)
    , m_clean(clean)
{
    setObjectName("qv-clean-coverage");
    row()->setContentsMargins(0, 12, 0, 0);
    // The braced list compiles only while both signals have the same member pointer type; a signal
    // with other parameters needs its own connect.
    for (auto changed : {&CleanController::resultChanged, &CleanController::projectSearchRootsChanged})
        connect(&m_clean, changed, this, &CleanCoverageFooter::rebuild);
    // The signals report later changes only, so the first filling is done by hand.
    rebuild();
}

void CleanCoverageFooter::rebuild()
{
    clear();
    const auto &result = m_clean.result();
    // Assigned again on each rebuild, because toggleCoverage positions the popover by this button
    // and needs the current one.
    m_whatsScanned = addButton(tr("What's scanned"), "qv-clean-whats-scanned", [this] { toggleCoverage(); });
    if (result && !result->issues.empty()) {
        addText(separator);
        addButton(tr("Skipped items (%1)").arg(result->issues.size()), "qv-clean-issues",
            [this] { m_clean.setShowingIssues(true); });
    }
    addText(separator);
    // This button brings its own trailing separator, so a single dot stands before the project
    // button whether or not access is wanted.
    if (m_clean.wantsFullDiskAccess()) {
        addButton(tr("Allow Folder access"), "qv-clean-disk-access", [this] { m_clean.openDiskAccessSettings(); });
        addText(separator);
    }
    const auto &folders = m_clean.projectSearchRoots();
    addButton(folders.empty() ? tr("Add project folders\u2026") : tr("Project folders (%1)\u2026").arg(folders.size()),
        "qv-clean-projects-choose", [this] { m_clean.chooseDevelopmentFolders(); });
    // Forgetting makes sense only with folders chosen; the tooltip lists them one to a line, since
    // the other button shows just their number.
    if (!folders.empty()) {
        QPushButton *forget
            = addButton(tr("Forget"), "qv-clean-projects-forget", [this] { m_clean.forgetDevelopmentFolders(); });
        QStringList paths;
        for (const std::string &folder : folders)
            paths << QString::fromStdString(folder);
        forget->setToolTip(plainToolTip(paths.join(QLatin1Char('\n'))));
    }
    row()->addStretch(1);
}

void CleanCoverageFooter::toggleCoverage()
{
    // A second call closes the open popover. The QPointer turns null once the popover has been
    // deleted, and the next call builds a new one with the note of the current result.
    if (m_coverage) {
        m_coverage->close();
        return;
    }
    auto *popover = new CoveragePopover(this);
    popover->setObjectName("qv-clean-coverage-note");
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFixedWidth(popoverWidth);
    auto *column = new QVBoxLayout(popover);
    column->setContentsMargins(18, 16, 18, 18);
    column->setSpacing(8);
    QLabel *heading = plainLabel(tr("What's scanned"), QVStyle::systemFont(13, QFont::DemiBold), QVStyle::text(), popover);
    heading->setObjectName("qv-clean-coverage-heading");
    column->addWidget(heading);
    const auto &result = m_clean.result();
    // Without a result the note is empty, but the heading still shows.
    QLabel *note = plainLabel(result ? QString::fromStdString(result->catalogNote) : QString(), footerFont(),
        QVStyle::secondaryText(), popover);
    note->setWordWrap(true);
    column->addWidget(note);
    // The height must be fixed before the move, which uses it. A popover 200 high starts 206 above
    // the button's top edge, leaving a gap of 6.
    popover->setFixedHeight(column->totalHeightForWidth(popoverWidth));
    popover->move(m_whatsScanned->mapToGlobal(QPoint(0, -popover->height() - 6)));
    m_coverage = popover;
    popover->show();
}

} // namespace quarnvel
