/*
 * Builds the sidebar's column once, then rewrites it from the controller's state. The constructor
 * lays out the parts and connects a set of controller signals to refresh, which reads what it
 * shows anew each time, so the order of those signals does not matter. Menu, mode and row actions
 * go to the controller rather than to other widgets, and its signals bring their effect back here.
 * The row list follows the controller's selection through a connection of its own. The text
 * helpers are static and work from their argument alone.
 */
#include "analyze/ui/AnalyzeSidebar.h"

#include "analyze/controller/AnalyzeByteText.h"
#include "analyze/controller/AnalyzeController.h"
#include "analyze/controller/AnalyzeListModel.h"
#include "analyze/ui/AnalyzeRowDelegate.h"
#include "analyze/ui/AnalyzeRowList.h"
#include "analyze/ui/AnalyzeSidebarFooter.h"
#include "foundation/DateTexts.h"
#include "foundation/FriendlyMessage.h"
#include "foundation/Plural.h"
#include "platform/VolumeCapacity.h"
#include "ui/QVCard.h"
#include "ui/QVFonts.h"
#include "ui/QVFractionBar.h"
#include "ui/QVIcon.h"
#include "ui/QVStyle.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <cmath>

namespace quarnvel {

namespace {

// The label has no parent yet; the layout that takes it gives it one. The colour goes through
// WindowText, the palette role a QLabel draws its text with.
QLabel *label(const QFont &font, const QColor &colour)
{
    auto *text = new QLabel;
    text->setFont(font);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, colour);
    text->setPalette(palette);
    return text;
}

// The innermost mounted volume that holds the current folder, by whole path components.
std::optional<FileUrl> currentVolume(const AnalyzeController &analyze)
{
    const AnalyzeLocation &location = analyze.navigation().location;
    // The whole disk is no single folder, so no volume counts as current there.
    if (location.isWholeDisk())
        return std::nullopt;
    const std::string &path = location.url().path;
    std::optional<FileUrl> innermost;
    for (const FileUrl &volume : analyze.volumes()) {
        // Volumes can nest, and the longest path wins whatever their order: for a folder
        // /mnt/a/b/c, both /mnt/a (6 characters) and /mnt/a/b (8) hold it, and /mnt/a/b is kept.
        if (pathInside(path, volume.path) && (!innermost || volume.path.size() > innermost->path.size()))
            innermost = volume;
    }
    return innermost;
}

constexpr int sidebarRightMargin = 16;

std::int64_t roundedAway(double value)
{
    // llround takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    return static_cast<std::int64_t>(std::llround(value));
}

} // namespace

std::pair<QString, QString> AnalyzeSidebar::usageTexts(const AnalyzeVolumeUsage &volume)
{
    // The capacity alone picks the form of all three figures, so they can be compared. Above
    // 9,999,999,999 bytes each is a whole number of decimal gigabytes: 240,400,000,000 of
    // 500,000,000,000 reads "240 / 500 GB", and 400,000,000 free bytes read "0 GB". At or below
    // it, analyzeByteText writes each figure and no unit is added.
    const bool gigabytes = volume.capacityBytes > 9'999'999'999;
    const auto figure = [gigabytes](std::int64_t bytes) {
        return gigabytes ? QString::number(roundedAway(static_cast<double>(bytes) / 1e9)) : analyzeByteText(bytes);
    };
    const QString unit = gigabytes ? QStringLiteral(" GB") : QString();
    // The percentage comes from the used and available bytes, not from the capacity, so it need
    // not equal the first figure divided by the second.
    return {figure(volume.usedBytes) + QStringLiteral(" / ") + figure(volume.capacityBytes) + unit,
        figure(volume.availableBytes) + unit + QStringLiteral(" free \u00b7 ")
            + QString::number(diskUsedPercent(volume.usedBytes, volume.availableBytes)) + QStringLiteral("% used")};
}

QString AnalyzeSidebar::outcomeText(const AnalyzeTrashReceipt &receipt)
{
    using Status = AnalyzeTrashReceipt::Status;
    switch (receipt.status) {
    case Status::trashed:
        return tr("Moved to Trash. Empty the Trash to free the space.");
    case Status::deleted:
        return tr("Deleted permanently.");
    case Status::missing:
        return tr("Already gone.");
    // These two have no fixed sentence: the receipt's own message is shown, put into friendly
    // words. With no default label, a compiler can warn when a status is added and not handled.
    case Status::kept:
    case Status::failed:
        break;
    }
    return QString::fromStdString(FriendlyMessage::text(receipt.message, FriendlyMessage::Context::action));
}

// The parts are made without a parent and get one from the layouts below. The click callback reads
// the mode at each click, so one list serves both modes. The preview callback is empty, so these
// rows have no eye and a left click anywhere on a row goes to the click callback.
AnalyzeSidebar::AnalyzeSidebar(AnalyzeController &analyze, AnalyzeListModel &model, EntryMenu menu, QWidget *parent)
    : QWidget(parent)
    , m_analyze(analyze)
    , m_menu(std::move(menu))
    , m_disks(new QToolButton)
    , m_usage(new QVCard(14))
    , m_usageName(label(QVStyle::systemFont(12, QFont::Medium), QVStyle::text()))
    , m_usageFigures(label(QVStyle::systemFont(12), QVStyle::text()))
    , m_usageBar(new QVFractionBar)
    , m_usageFree(label(QVStyle::systemFont(12), QVStyle::secondaryText()))
    , m_summary(label(QVStyle::systemFont(12), QVStyle::secondaryText()))
    , m_growth(label(QVStyle::systemFont(12), QVStyle::secondaryText()))
    , m_modes(new QWidget)
    , m_thisFolder(new QPushButton(tr("This Folder")))
    , m_biggestFiles(new QPushButton(tr("Biggest Files")))
    , m_heading(label(QVStyle::systemFont(11, QFont::Medium), QVStyle::text()))
    , m_rows(new AnalyzeRowList(QStringLiteral("qv-analyze-list"), model,
          new AnalyzeRowDelegate(analyze, AnalyzeRowDelegate::Style::sidebar),
          AnalyzeRowList::entryActions(
              analyze,
              [this](int row) {
                  // Biggest Files' rows are files: a click chooses one, as in the list beside.
                  if (m_analyze.mode() == AnalyzeMode::biggestFiles)
                      AnalyzeRowList::chooseEntryRow(m_analyze, row);
                  else
                      AnalyzeRowList::openEntryRow(m_analyze, row);
              },
              {})))
{
    // Set before the footer is made below, which reads width().
    setFixedWidth(248);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, sidebarRightMargin, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    auto *title = label(QVFonts::display(28, QFont::Medium), QVStyle::text());
    title->setText(tr("Analyze"));
    header->addWidget(title);
    header->addStretch();
    m_disks->setObjectName(QStringLiteral("qv-analyze-disks"));
    m_disks->setToolTip(tr("Measure the whole disk or a connected drive"));
    m_disks->setPopupMode(QToolButton::InstantPopup);
    m_disks->setAutoRaise(true);
    m_disks->setFont(QVStyle::systemFont(12));
    // The menu object stays for good and is empty until refresh fills it.
    m_disks->setMenu(new QMenu(m_disks));
    header->addWidget(m_disks);
    column->addLayout(header);

    auto *usage = new QVBoxLayout(m_usage);
    usage->setContentsMargins(14, 14, 14, 14);
    usage->setSpacing(8);
    auto *usageTop = new QHBoxLayout;
    usageTop->setSpacing(8);
    auto *database = new QVIcon(QStringLiteral("database"), 14);
    QPalette iconPalette = database->palette();
    iconPalette.setColor(QPalette::WindowText, QVStyle::secondaryText());
    database->setPalette(iconPalette);
    usageTop->addWidget(database);
    usageTop->addWidget(m_usageName);
    usageTop->addStretch();
    usageTop->addWidget(m_usageFigures);
    usage->addLayout(usageTop);
    m_usageBar->setFixedHeight(8);
    usage->addWidget(m_usageBar);
    usage->addWidget(m_usageFree);
    m_usage->setObjectName(QStringLiteral("qv-analyze-usage"));
    column->addSpacing(14);
    column->addWidget(m_usage);

    m_summary->setObjectName(QStringLiteral("qv-analyze-summary"));
    column->addSpacing(14);
    column->addWidget(m_summary);
    column->addSpacing(4);
    column->addWidget(m_growth);
    column->addSpacing(10);

    m_modes->setObjectName(QStringLiteral("qv-analyze-modes"));
    // The radii follow from the sizes: half of a button's 28 pixels is 14, and with the 3-pixel
    // margins 28 + 3 + 3 = 34, half of which is the frame's 17. Change them together.
    m_modes->setStyleSheet(QStringLiteral(
        "#qv-analyze-modes { background: rgb(16,17,17); border: 1px solid rgba(255,255,255,15); border-radius: 17px; }"
        "QPushButton { border: none; border-radius: 14px; padding: 0 6px; min-height: 28px; background: transparent;"
        " color: rgb(164,166,168); }"
        "QPushButton:checked { background: rgba(225,233,239,51); color: white; }"));
    m_modes->setAttribute(Qt::WA_StyledBackground);
    auto *modes = new QHBoxLayout(m_modes);
    modes->setContentsMargins(3, 3, 3, 3);
    modes->setSpacing(2);
    // One segment stays chosen: clicking the chosen one again keeps it, as its list stays shown.
    auto *segments = new QButtonGroup(m_modes);
    for (QPushButton *segment : {m_thisFolder, m_biggestFiles}) {
        segment->setCheckable(true);
        segments->addButton(segment);
        segment->setFont(QVStyle::systemFont(12));
        segment->setCursor(Qt::PointingHandCursor);
        modes->addWidget(segment, 1);
    }
    m_thisFolder->setObjectName(QStringLiteral("qv-analyze-mode-folder"));
    m_biggestFiles->setObjectName(QStringLiteral("qv-analyze-mode-biggest"));
    // clicked comes from the user's click and not from setChecked, so refresh can set the buttons
    // without calling setMode again.
    connect(m_thisFolder, &QPushButton::clicked, this, [this] { m_analyze.setMode(AnalyzeMode::currentFolder); });
    connect(m_biggestFiles, &QPushButton::clicked, this, [this] { m_analyze.setMode(AnalyzeMode::biggestFiles); });
    column->addWidget(m_modes);
    m_heading->setText(tr("This Folder"));
    m_heading->setContentsMargins(12, 0, 12, 0);
    column->addWidget(m_heading);

    m_rows->setAccessibleName(m_heading->text());
    m_rows->setMouseTracking(true);
    // Without this, a choice made elsewhere would leave the arrow keys on the old row until the
    // list took focus or its model was reset.
    connect(&analyze, &AnalyzeController::selectedIDChanged, m_rows, &AnalyzeRowList::followChoice);
    connect(m_rows, &QListView::customContextMenuRequested, this, [this](const QPoint &at) {
        // For a scroll area this signal's position is in the viewport's coordinates, which is what
        // indexAt takes and why the viewport maps it to the screen.
        const QModelIndex index = m_rows->indexAt(at);
        if (!index.isValid())
            return;
        // The model's rows and the controller's must match one to one; at() throws if the index is
        // past the controller's rows.
        const AnalyzeListRow &row = m_analyze.listRows().at(static_cast<std::size_t>(index.row()));
        // A row that stands for several small items has no entry and so no menu.
        if (row.entry() && m_menu)
            m_menu(*row.entry(), m_rows->viewport()->mapToGlobal(at));
    });
    column->addSpacing(10);
    column->addWidget(m_rows, 1);

    // The fixed width is already in force, so the footer gets 248 - 16 = 232 as the width to wrap
    // its lines at.
    column->addWidget(new AnalyzeSidebarFooter(analyze, width() - sidebarRightMargin));

    // The braced list needs signals of one signature; a signal with other parameters has to be
    // connected apart.
    for (auto changed :
        {&AnalyzeController::presentationChanged, &AnalyzeController::resultChanged, &AnalyzeController::volumesChanged,
            &AnalyzeController::growthChanged, &AnalyzeController::modeChanged, &AnalyzeController::groupsChanged,
            &AnalyzeController::navigationChanged, &AnalyzeController::selectedIDChanged,
            &AnalyzeController::scanningChanged, &AnalyzeController::movingChanged,
            &AnalyzeController::preparingChanged, &AnalyzeController::sizingIDsChanged})
        connect(&analyze, changed, this, &AnalyzeSidebar::refresh);
    // Fills the parts for the first time, before a signal has come.
    refresh();
}

void AnalyzeSidebar::refresh()
{
    // While this holds, the disk menu and the mode switch are disabled, so neither can change the
    // view meanwhile.
    const bool removing = m_analyze.moving() || m_analyze.preparing();
    m_disks->setVisible(!m_analyze.volumes().empty());
    m_disks->setEnabled(!removing);
    m_disks->setText(currentVolume(m_analyze) ? tr("Drive") : tr("Disks"));
    QMenu *disks = m_disks->menu();
    // clear deletes the actions the menu owns, so filling it again at each refresh does not pile
    // them up.
    disks->clear();
    disks->addAction(tr("Whole disk"), this, [this] { m_analyze.showFolder(AnalyzeLocation::wholeDisk()); });
    disks->addSeparator();
    // Each action keeps its own copy of the volume, since the controller's list may have changed
    // by the time it is picked.
    for (const FileUrl &volume : m_analyze.volumes())
        disks->addAction(QString::fromStdString(volume.lastComponent()), this,
            [this, volume] { m_analyze.navigate(AnalyzeLocation::folder(FileUrl::directory(volume.path))); });

    // No result means no volume, and the card is hidden. It keeps its old texts until a volume
    // shows it again, when they are all rewritten.
    const std::optional<AnalyzeVolumeUsage> volume
        = m_analyze.result() ? m_analyze.result()->volume : std::optional<AnalyzeVolumeUsage>();
    m_usage->setVisible(volume.has_value());
    if (volume) {
        const auto [figures, free] = usageTexts(*volume);
        const std::optional<FileUrl> current = currentVolume(m_analyze);
        m_usageName->setText(current ? QString::fromStdString(current->lastComponent()) : tr("Disk"));
        m_usageFigures->setText(figures);
        m_usageFree->setText(free);
        // A share of exactly 0.9 already takes the warning colour; below it the bar is white at 85
        // percent opacity.
        const double fraction = diskUsedShare(volume->usedBytes, volume->availableBytes);
        QColor normal = Qt::white;
        normal.setAlphaF(0.85f);
        m_usageBar->set(fraction, fraction >= 0.9 ? QVStyle::warning() : normal);
    }

    m_summary->setText(QString::fromStdString(plural(static_cast<std::int64_t>(m_analyze.itemCount()), "item"))
        + QStringLiteral(" \u00b7 ") + m_analyze.presentationTotalLabel());
    // Growth is shown for a folder's own list, not in Biggest Files or an open group. llabs drops
    // the sign, so a loss of 100,000,000 shows as a gain of that size does, and 99,999,999 either
    // way stays hidden.
    const std::optional<AnalyzeGrowth> &growth = m_analyze.growth();
    const bool showsGrowth = growth && m_analyze.mode() == AnalyzeMode::currentFolder && m_analyze.groups().empty()
        && std::llabs(growth->total) >= 100'000'000;
    m_growth->setVisible(showsGrowth);
    if (showsGrowth) {
        const DateTexts dates = DateTexts::current();
        m_growth->setText(AnalyzeGrowth::label(growth->total) + QStringLiteral(" since ")
            + QString::fromStdString(dates.relative(growth->since, std::chrono::system_clock::now())));
        m_growth->setToolTip(QString::fromStdString("Compared with the scan on "
            + dates.abbreviatedWithTime(growth->since) + ". Only fully measured folders are compared."));
    }

    // Exactly one of the switch and the heading is visible: the switch at the whole disk with no
    // group open, the heading elsewhere.
    const bool switchable = m_analyze.navigation().location.isWholeDisk() && m_analyze.groups().empty();
    m_modes->setVisible(switchable);
    m_heading->setVisible(!switchable);
    // An exclusive group refuses to uncheck its checked button. Going to Biggest Files, this line
    // therefore does nothing, and the next one checks the other button, which unchecks this one.
    m_thisFolder->setChecked(m_analyze.mode() == AnalyzeMode::currentFolder);
    m_biggestFiles->setChecked(m_analyze.mode() == AnalyzeMode::biggestFiles);
    m_modes->setEnabled(!removing);
    // The delegate paints from the controller's rows, so a change that does not reset the model
    // still needs this repaint.
    m_rows->viewport()->update();
}

} // namespace quarnvel
