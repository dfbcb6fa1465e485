/*
 * Builds the frame of a finder page: heading, control row, a stack of idle, scanning and results
 * panels, and a message line. A derived constructor calls startControls, adds its controls, calls
 * finishControls, makes its panels with the functions here, hands them to addPhases and ends with
 * showAll. From then on the controller's signals run the show functions, which read its state and
 * set the widgets from it. Those functions use the stored widgets without checking them, so the
 * build steps have to be complete before the first signal arrives.
 */
#include "finders/ui/FinderPage.h"

#include "finders/controller/FinderController.h"
#include "foundation/qt/FileTexts.h"
#include "foundation/qt/ShownText.h"
#include "ui/QVBusyBar.h"
#include "ui/QVFonts.h"
#include "ui/QVIcon.h"
#include "ui/QVPrimaryButton.h"
#include "ui/QVSecondaryButton.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"
#include "ui/SheetSync.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

#include <algorithm>

namespace quarnvel {

using Phase = FinderController::Phase;

// Creates the heading and connects the signals, but shows no state yet, since the control row and
// panels are made later by the derived constructor. The text comes from m_words because words has
// been moved from.
FinderPage::FinderPage(FinderController &finder, Words words, DuplicatesPageServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_finder(finder)
    , m_words(std::move(words))
{
    setObjectName(QStringLiteral("qv-page-") + m_words.name);
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(24, 22, 24, 20);
    m_stack->setSpacing(14);

    QLabel *heading = plainLabel(m_words.title, QVFonts::display(28, QFont::Medium), QVStyle::text(), this);
    heading->setObjectName(objectNameFor("title"));
    heading->setAccessibleDescription(QStringLiteral("heading"));
    m_stack->addWidget(heading);
    QLabel *description = plainLabel(m_words.subtitle, QVStyle::systemFont(12), QVStyle::secondaryText(), this);
    description->setWordWrap(true);
    m_stack->addWidget(description);

    connect(&m_finder, &FinderController::phaseChanged, this, &FinderPage::showPhase);
    connect(&m_finder, &FinderController::resultChanged, this, [this] { showResult(); });
    connect(&m_finder, &FinderController::selectedChanged, this, [this] { showSelection(); });
    connect(&m_finder, &FinderController::confirmingChanged, this, &FinderPage::showConfirmation);
    connect(&m_finder, &FinderController::errorMessageChanged, this, &FinderPage::showError);
    // An absent message also hides the label, so an empty line takes no room in the layout.
    connect(&m_finder, &FinderController::messageChanged, this, [this] {
        const std::optional<std::string> &message = m_finder.message();
        m_message->setText(message ? shownText(*message) : QString());
        m_message->setVisible(message.has_value());
    });
}

// The page's name keeps object names apart: name "duplicates" with part "scan" gives
// "qv-duplicates-scan".
QString FinderPage::objectNameFor(const char *part) const
{
    return QStringLiteral("qv-") + m_words.name + QLatin1Char('-') + QLatin1String(part);
}

QString FinderPage::displayPath(const std::string &path) const
{
    return FileTexts::path(path, m_finder.home());
}

QLabel *centredHeading(const QString &words, QWidget *parent)
{
    QLabel *label = plainLabel(words, QVStyle::systemFont(16, QFont::Medium), QVStyle::text(), parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel *centredLine(const QString &words, QWidget *parent)
{
    QLabel *label = plainLabel(words, QVStyle::systemFont(12), QVStyle::secondaryText(), parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Makes the panel the parent of detail, so callers may create that label without one. The equal
// stretches above and below hold the content at mid-height.
QWidget *iconPanel(const QString &icon, const QString &headline, QLabel *detail)
{
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    column->setSpacing(10);
    column->addStretch(1);
    auto *symbol = new QVIcon(icon, 34, panel);
    setTextColour(symbol, QVStyle::secondaryText());
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    column->addWidget(centredHeading(headline, panel));
    detail->setParent(panel);
    column->addWidget(detail);
    column->addStretch(1);
    return panel;
}

// The caller adds its own controls to the returned row and then passes it to finishControls. The
// row joins the page's layout later, in addPhases.
QHBoxLayout *FinderPage::startControls()
{
    m_controls = new QWidget(this);
    auto *row = new QHBoxLayout(m_controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    return row;
}

// The stretch goes in first, so Stop and the scan button stay at the right end whatever the page
// added before them. showPhase shows one of the two at a time.
void FinderPage::finishControls(QHBoxLayout *row)
{
    row->addStretch(1);
    m_stop = new QVSecondaryButton(tr("Stop"), m_controls);
    m_stop->setObjectName(objectNameFor("stop"));
    connect(m_stop, &QAbstractButton::clicked, &m_finder, &FinderController::cancelTask);
    row->addWidget(m_stop);
    m_scan = new QVPrimaryButton(m_words.scan, m_controls);
    m_scan->setObjectName(objectNameFor("scan"));
    connect(m_scan, &QAbstractButton::clicked, &m_finder, &FinderController::scan);
    row->addWidget(m_scan);
}

// below may be null; the duplicates page uses it for the path being scanned. The bar and heading
// are stored so that a page can change them as the scan goes on.
QWidget *FinderPage::makeScanningPanel(QWidget *below)
{
    auto *panel = new QWidget;
    panel->setObjectName(objectNameFor("scanning"));
    auto *column = new QVBoxLayout(panel);
    column->setSpacing(12);
    column->addStretch(1);
    m_scanBar = busyBar({260, 6}, panel);
    m_scanBar->setObjectName(objectNameFor("progress"));
    column->addWidget(m_scanBar, 0, Qt::AlignHCenter);
    m_scanHeading = centredHeading(tr("Looking through your files"), panel);
    m_scanHeading->setObjectName(objectNameFor("scanning-heading"));
    column->addWidget(m_scanHeading);
    m_count = centredLine({}, panel);
    m_count->setObjectName(objectNameFor("scanning-count"));
    column->addWidget(m_count);
    if (below)
        column->addWidget(below);
    column->addStretch(1);
    return panel;
}

void FinderPage::showFilesChecked(std::int64_t count)
{
    m_count->setText(QLocale().toString(static_cast<qint64>(count)) + tr(" files checked"));
}

// The button is returned without a parent for the page to place. m_clear is kept because
// showSelection enables and disables it.
QWidget *FinderPage::makeClearButton()
{
    auto *clear = new QPushButton(tr("Clear selection"));
    clear->setObjectName(objectNameFor("clear"));
    connect(clear, &QAbstractButton::clicked, this, [this] { m_finder.setSelected({}); });
    m_clear = clear;
    return clear;
}

// above may be null. The caller gets back the panel, the scroll area and the row layout, and fills
// in the rows itself.
FinderPage::Found FinderPage::makeFound(QLayout *above, QWidget *leading, int rowSpacing)
{
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    if (above)
        column->addLayout(above);

    auto *list = new QScrollArea(panel);
    list->setObjectName(objectNameFor("list"));
    list->setWidgetResizable(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(rowSpacing);
    // Holds the rows together at the top. Later rows have to be inserted before it, at count() -
    // 1, or they would land below the empty space.
    rows->addStretch(1);
    list->setWidget(content);
    // setWidget fills the content; the page's backdrop shows through instead.
    content->setAutoFillBackground(false);
    list->viewport()->setAutoFillBackground(false);
    column->addWidget(list, 1);

    auto *footer = new QHBoxLayout;
    footer->addWidget(leading);
    footer->addStretch(1);
    m_removing = busyBar({36, 6}, panel);
    m_removing->setObjectName(objectNameFor("removing"));
    footer->addWidget(m_removing, 0, Qt::AlignVCenter);
    m_move = new QVPrimaryButton(tr("Move to Trash"), panel);
    m_move->setObjectName(objectNameFor("trash"));
    // The click doesn't open the review itself; showConfirmation does that when the controller
    // reports that it is confirming.
    connect(m_move, &QAbstractButton::clicked, &m_finder, &FinderController::requestRemoval);
    footer->addWidget(m_move);
    column->addLayout(footer);
    return {panel, list, rows};
}

// empty and found take turns in the same space, switched by showFound. leading may be null;
// otherwise it stands above whichever of the two is shown.
QWidget *FinderPage::makeResults(QWidget *empty, QWidget *found, QWidget *leading)
{
    auto *results = new QWidget;
    results->setObjectName(objectNameFor("results"));
    auto *column = new QVBoxLayout(results);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    if (leading)
        column->addWidget(leading);
    m_empty = empty;
    m_found = found;
    column->addWidget(empty, 1);
    column->addWidget(found, 1);
    return results;
}

void FinderPage::showFound(bool found)
{
    m_empty->setVisible(!found);
    m_found->setVisible(found);
}

// Needs m_controls from startControls, which it places between the description and the panels. The
// stack becomes the parent of the three panels, and the message line stays hidden until
// messageChanged brings a text.
void FinderPage::addPhases(QWidget *idle, QWidget *scanning, QWidget *results)
{
    m_stack->addWidget(m_controls);
    m_phaseArea = new QStackedWidget(this);
    m_idle = idle;
    m_scanning = scanning;
    m_results = results;
    m_phaseArea->addWidget(idle);
    m_phaseArea->addWidget(scanning);
    m_phaseArea->addWidget(results);
    m_stack->addWidget(m_phaseArea, 1);

    m_message = plainLabel({}, QVStyle::systemFont(12), QVStyle::secondaryText(), this);
    m_message->setObjectName(objectNameFor("message"));
    m_message->setWordWrap(true);
    m_stack->addWidget(m_message);
    m_message->setVisible(false);
}

// Draws the controller's present state once the derived constructor has made its widgets.
// showPhase and showSelection aren't called by name: a page's showResult is expected to call
// showPhase, which ends in showSelection.
void FinderPage::showAll()
{
    showResult();
    showConfirmation();
    showError();
}

void FinderPage::showPhase()
{
    const Phase phase = m_finder.phase();
    const bool busy = phase == Phase::scanning || phase == Phase::removing;
    // While files move, Stop is the one control of the row that answers.
    for (QWidget *control : m_controls->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        control->setEnabled(phase != Phase::removing || control == m_stop);
    m_stop->setVisible(busy);
    m_scan->setVisible(!busy);
    m_scan->setText(m_finder.hasResult() ? tr("Scan again") : m_words.scan);
    // The new wording can need a different width, so the layout is told to measure the button
    // again.
    m_scan->updateGeometry();
    switch (phase) {
    case Phase::idle:
        m_phaseArea->setCurrentWidget(m_idle);
        break;
    case Phase::scanning:
        m_phaseArea->setCurrentWidget(m_scanning);
        break;
    // Both phases use the results panel, so the list stays in view while files move.
    case Phase::done:
    case Phase::removing:
        m_phaseArea->setCurrentWidget(m_results);
        break;
    }
    m_removing->setVisible(phase == Phase::removing);
    // Comes last because the selection buttons depend on the phase too. The call is virtual, so a
    // page's own rows are updated with them.
    showSelection();
}

// Clear and Move need a selection and no removal in progress. chosenFiles is asked for only when
// something is selected. A page that overrides this must still call it, or these two buttons would
// keep their old state.
void FinderPage::showSelection()
{
    const bool removing = m_finder.phase() == Phase::removing;
    const auto &selected = m_finder.selected();
    m_clear->setEnabled(!selected.empty() && !removing);
    const std::size_t count = selected.empty() ? 0 : m_finder.chosenFiles().size();
    m_move->setText(selected.empty() ? tr("Move to Trash")
                                     : tr("Move ") + shownText(m_finder.countText(count)) + tr(" to Trash \u00b7 ")
                + m_services.formatBytes(std::max<std::int64_t>(m_finder.selectedBytes(), 0)));
    m_move->updateGeometry();
    m_move->setEnabled(!selected.empty() && !removing);
}

// Follows the controller's confirming flag both ways. The sheet's buttons just call the
// controller, and the sheet is taken down here once the flag has dropped.
void FinderPage::showConfirmation()
{
    if (!m_finder.confirming()) {
        if (m_sheet) {
            // The flag can drop during a call from one of the sheet's own buttons. Hiding now and
            // deleting from the event loop avoids destroying the sheet while its code is still
            // running.
            m_sheet->hide();
            m_sheet->deleteLater();
        }
        return;
    }
    if (m_sheet)
        return;
    // Read once for both the title and the list, so the number and the paths agree.
    const std::vector<DuplicateFile> files = m_finder.chosenFiles();
    QStringList paths;
    for (const DuplicateFile &file : files)
        paths << displayPath(file.path);
    const QString title = tr("Move ") + shownText(m_finder.countText(files.size())) + tr(" to the Trash?");
    // reviewNote is joined on without a separator, so each page's note has to bring its own
    // leading space and full stop.
    const QString detail = m_services.formatBytes(std::max<std::int64_t>(m_finder.selectedBytes(), 0))
        + tr(" selected.") + m_words.reviewNote
        + tr(" Each file is checked again before it moves, and anything that changed since the scan is kept. Recover "
             "files puts them back.");
    m_sheet = new ToolReviewSheet(
        title, detail, paths, tr("Move to Trash"), [this] { m_finder.confirmRemoval(); },
        [this] { m_finder.setConfirming(false); }, this);
    m_sheet->setObjectName(objectNameFor("review"));
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->open();
}

// Closing the alert clears the message in the controller, so the controller alone holds whether
// there is an error to show.
void FinderPage::showError()
{
    // The finder's own words, which no rule for a system's text may reword.
    syncErrorAlert(
        m_alert, m_finder.errorMessage(), m_words.title, objectNameFor("alert"), this,
        [this] { m_finder.setErrorMessage(std::nullopt); }, [](const std::string &error) { return error; });
}

} // namespace quarnvel
