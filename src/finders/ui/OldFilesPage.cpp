/*
 * Fills the FinderPage frame with the Old Files controls and panels and turns the controller's
 * result into sections of rows. A choice in a combo box goes to the controller, and the
 * controller's change signals set the box again, so both show the same threshold. showResult
 * throws away and rebuilds every section, while showSelection only updates the buttons and rows
 * that exist. The constructor has to build the controls and panels before showAll, because
 * showResult uses the notice, the section layout and the empty panel's label.
 */
#include "finders/ui/OldFilesPage.h"

#include "finders/controller/OldFilesController.h"
#include "finders/ui/OldFileRow.h"
#include "ui/QVFilledPanel.h"
#include "ui/QVIcon.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"
#include "ui/ReferenceStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>

namespace quarnvel {

namespace {

using Phase = OldFilesController::Phase;
using MinimumSize = OldFilesController::MinimumSize;
using Unused = OldFilesController::Unused;

// A centred line that wraps when the page is narrow.
QLabel *wrappedLine(const QString &words)
{
    QLabel *label = centredLine(words, nullptr);
    label->setWordWrap(true);
    return label;
}

// Adds the sizes as they are, and an empty list gives 0. The caller raises a negative sum to 0
// before showing it.
std::int64_t totalSize(const std::vector<OldFile> &items)
{
    std::int64_t total = 0;
    for (const OldFile &item : items)
        total += item.file.size;
    return total;
}

} // namespace

OldFilesPage::OldFilesPage(OldFilesController &oldFiles, DuplicatesPageServices services, QWidget *parent)
    : FinderPage(oldFiles,
        {QStringLiteral("oldfiles"), tr("Old Files"),
            tr("Old device backups, installers still in Downloads, and large files you haven't opened "
                            "in a long time. Nothing is changed until you choose files and confirm."),
            tr("Find old files"), {}},
        std::move(services), parent)
    , m_oldFiles(oldFiles)
{
    makeControls();
    QWidget *idle = iconPanel(QStringLiteral("history"), tr("Find what you've forgotten about"),
        wrappedLine(
            tr("Old device backups, disk images and big files that are just taking up space.")));
    idle->setObjectName("qv-oldfiles-idle");
    QWidget *scanning = makeScanningPanel();
    // The label is kept in a member because its text depends on the scan: showResult writes the
    // number of files checked into it.
    QWidget *empty = iconPanel(QStringLiteral("history"), tr("Nothing old found"), m_emptyDetail = wrappedLine({}));
    empty->setObjectName("qv-oldfiles-empty");
    m_emptyDetail->setObjectName("qv-oldfiles-none");
    // C++ does not fix the order in which makeFoundPanel and makeNotice run here. That is fine as
    // long as neither uses a member the other sets.
    addPhases(idle, scanning, makeResults(empty, makeFoundPanel(), makeNotice()));

    connect(&m_oldFiles, &OldFilesController::filesSeenChanged, this,
        [this] { showFilesChecked(m_oldFiles.filesSeen()); });
    // setCurrentIndex does not emit activated, the signal makeControls listens to, so setting the
    // box from here does not call the controller again. A value that is not in the list makes
    // findData return -1, which leaves the box with no choice.
    connect(&m_oldFiles, &OldFilesController::minimumSizeChanged, this, [this] {
        m_size->setCurrentIndex(m_size->findData(QVariant::fromValue(static_cast<qint64>(m_oldFiles.minimumSize()))));
    });
    connect(&m_oldFiles, &OldFilesController::unusedChanged, this, [this] {
        m_period->setCurrentIndex(m_period->findData(static_cast<int>(m_oldFiles.unused())));
    });
    // The signal above reports changes only, so the count the controller already has is shown once
    // by hand.
    showFilesChecked(m_oldFiles.filesSeen());
    showAll();
}

void OldFilesPage::makeControls()
{
    QHBoxLayout *row = startControls();

    m_size = new QComboBox(m_controls);
    m_size->setObjectName("qv-oldfiles-size");
    m_size->setAccessibleName(tr("Minimum file size"));
    // Each entry carries its threshold as item data, and the handlers go by that data instead of
    // the position. Entries can be added or reordered without touching them.
    for (const auto &[label, size] : {std::pair {tr("Over 100 MB"), MinimumSize::hundredMB},
             std::pair {tr("Over 500 MB"), MinimumSize::fiveHundredMB}, std::pair {tr("Over 1 GB"), MinimumSize::oneGB}})
        m_size->addItem(label, QVariant::fromValue(static_cast<qint64>(size)));
    m_size->setCurrentIndex(m_size->findData(QVariant::fromValue(static_cast<qint64>(m_oldFiles.minimumSize()))));
    m_size->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated fires only when the user picks an entry, so the setCurrentIndex calls here and in
    // the constructor's handlers do not reach this.
    connect(m_size, &QComboBox::activated, this, [this](int index) {
        m_oldFiles.setMinimumSize(static_cast<MinimumSize>(m_size->itemData(index).toLongLong()));
    });
    row->addWidget(m_size);

    m_period = new QComboBox(m_controls);
    m_period->setObjectName("qv-oldfiles-period");
    m_period->setAccessibleName(tr("Time without use"));
    for (const auto &[label, unused] : {std::pair {tr("Not opened in 6 months"), Unused::sixMonths},
             std::pair {tr("Not opened in a year"), Unused::oneYear},
             std::pair {tr("Not opened in 2 years"), Unused::twoYears}})
        m_period->addItem(label, static_cast<int>(unused));
    m_period->setCurrentIndex(m_period->findData(static_cast<int>(m_oldFiles.unused())));
    m_period->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(m_period, &QComboBox::activated, this,
        [this](int index) { m_oldFiles.setUnused(static_cast<Unused>(m_period->itemData(index).toInt())); });
    row->addWidget(m_period);

    finishControls(row);
}

// Built once with the page, needed or not; showResult then shows or hides it by the needsAccess
// flag of the result.
QWidget *OldFilesPage::makeNotice()
{
    // Full Disk Access is a macOS pane; on Linux the notice only says what was not checked.
    m_notice = new QVFilledPanel(ReferenceStyle::navFill(), 10);
    m_notice->setObjectName("qv-oldfiles-access");
    auto *notice = new QHBoxLayout(m_notice);
    notice->setContentsMargins(14, 10, 14, 10);
    notice->setSpacing(10);
    auto *lock = new QVIcon(QStringLiteral("lock"), 14, m_notice);
    setTextColour(lock, QVStyle::secondaryText());
    notice->addWidget(lock);
    QLabel *noticeText = plainLabel(
        tr("iPhone and iPad backups weren't checked."),
        QVStyle::systemFont(12), QVStyle::secondaryText(), m_notice);
    noticeText->setWordWrap(true);
    notice->addWidget(noticeText, 1);
    return m_notice;
}

QWidget *OldFilesPage::makeFoundPanel()
{
    const Found found = makeFound(nullptr, makeClearButton(), 6);
    // With the bar always on, the rows keep the same width whether or not the list is long enough
    // to scroll.
    found.list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // This layout ends in a stretch that must stay its last item: addSection inserts in front of
    // it and showResult stops clearing at it.
    m_sections = found.rows;
    return found.panel;
}

// Adds a header and then one row per item, in the order given; no items means no header either.
// name becomes the end of the header's objectName. With selectAll false, as for backups, there is
// no button and the items have to be picked one by one.
void OldFilesPage::addSection(const std::vector<OldFile> &items, const QString &title, const QString &detail,
    const char *name, bool selectAll)
{
    if (items.empty())
        return;
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("qv-oldfiles-section-") + QLatin1String(name));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 10, 0, 2);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(title + QStringLiteral(" \u00b7 ")
            + m_services.formatBytes(std::max<std::int64_t>(totalSize(items), 0)),
        QVStyle::systemFont(13, QFont::Medium), QVStyle::text(), header));
    QLabel *description = plainLabel(detail, QVStyle::systemFont(11), QVStyle::secondaryText(), header);
    description->setWordWrap(true);
    texts->addWidget(description);
    row->addLayout(texts, 1);
    if (selectAll) {
        auto *button = new QPushButton(tr("Select all"), header);
        button->setObjectName("qv-oldfiles-select-all");
        // The list is captured by value because items only refers to the caller's result, and the
        // button can be clicked long after this call has returned.
        connect(button, &QAbstractButton::clicked, this, [this, items] { m_oldFiles.selectAll(items); });
        row->addWidget(button, 0, Qt::AlignTop);
        m_selectAll.push_back(button);
    }
    // count() - 1 is the place just before the stretch. In an empty list the count is 1, so the
    // header goes to 0; the first row then goes to 1 and the stretch moves to 2.
    m_sections->insertWidget(m_sections->count() - 1, header);
    for (const OldFile &item : items) {
        auto *itemRow = new OldFileRow(m_oldFiles, item, m_services);
        m_sections->insertWidget(m_sections->count() - 1, itemRow);
        m_rows.push_back(itemRow);
    }
}

void OldFilesPage::showResult()
{
    // Takes items from the front until only the stretch is left. takeAt hands over the layout item
    // but does not delete its widget, so both are deleted here.
    while (m_sections->count() > 1) {
        QLayoutItem *item = m_sections->takeAt(0);
        delete item->widget();
        delete item;
    }
    // These pointers now refer to deleted widgets and have to go before showSelection next walks
    // the lists.
    m_rows.clear();
    m_selectAll.clear();
    const auto &result = m_oldFiles.result();
    // Set apart from whether anything was found, so the notice can also stand over the empty
    // panel. Without a result it is hidden.
    m_notice->setVisible(result && result->devices.needsAccess);
    if (result) {
        const bool empty = result->installers.empty() && result->large.empty() && result->devices.backups.empty()
            && result->devices.updates.empty();
        showFound(!empty);
        // Written even when the panel is not shown. The locale groups the digits, so 12345 reads
        // "12,345" in US English.
        m_emptyDetail->setText(QLocale().toString(static_cast<qint64>(result->filesChecked))
            + tr(" files checked in your home folder. Try a smaller size or a shorter time to see more."));
        addSection(result->devices.backups, tr("iPhone and iPad backups"),
            tr("Backups made on this computer, oldest first. Keep the newest backup of a device you "
                            "still use; Recover files puts a backup back if needed."),
            "backups", false);
        addSection(result->devices.updates, tr("iOS update files"),
            tr("Update files an older iTunes downloaded. Your iPhone or iPad downloads a new one when it needs it."),
            "updates", true);
        addSection(result->installers, tr("Installers in Downloads"),
            tr("Disk images and installers downloaded more than two weeks ago. Once an app is installed, these "
               "aren't needed."),
            "installers", true);
        addSection(result->large, tr("Large files not opened"),
            tr("Big files with no sign of use for a long time. Check before moving: some are kept on purpose."),
            "large", true);
    }
    // Reached with or without a result, after the sections are in place.
    showPhase();
}

// Runs on selection and phase changes without rebuilding rows. During a removal the Select all
// buttons are off, and each row's refresh turns off its check in the same way.
void OldFilesPage::showSelection()
{
    const bool removing = m_oldFiles.phase() == Phase::removing;
    for (QWidget *button : m_selectAll)
        button->setEnabled(!removing);
    FinderPage::showSelection();
    for (OldFileRow *row : m_rows)
        row->refresh();
}

} // namespace quarnvel
