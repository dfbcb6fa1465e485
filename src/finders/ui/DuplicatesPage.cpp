/*
 * Takes the user from choosing folders, through the scan, to the groups of copies found. The
 * controller holds roots, progress, result and selection; its signals run the show functions,
 * which read it afresh, and the buttons call back into it. FinderPage supplies the phases, the
 * removal button and the review, and the code here fills its panels. Groups become cards in
 * batches, with m_cardWidgets matching the first groups of the result in order. Opened groups are
 * remembered by id in m_expanded, so that record outlasts the cards.
 */
#include "finders/ui/DuplicatesPage.h"

#include "finders/controller/DuplicatesController.h"
#include "finders/ui/DuplicateGroupCard.h"
#include "foundation/Plural.h"
#include "foundation/qt/ShownText.h"
#include "ui/QVElidedLabel.h"
#include "ui/QVImages.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"
#include "ui/ToolDetailsSheet.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace quarnvel {

namespace {

using Phase = DuplicatesController::Phase;
using MinimumSize = DuplicatesController::MinimumSize;

// Paints at twice the size for sharp edges on dense screens: size 14 gives 28 by 28 pixels that
// still measure 14 by 14 when drawn. The text colour is fixed at the moment of painting.
QIcon tintedIcon(const QString &name, int size)
{
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QVImages::shared().icon(name, QStringLiteral("tabler-")).paint(painter, QRectF(0, 0, size, size), QVStyle::text());
    return QIcon(pixmap);
}

} // namespace

// The order matters: addPhases places the row that makeControls creates, and the show functions
// write to widgets of the panels. showAll comes last and is called from here because a virtual
// call in FinderPage's own constructor would not reach this class's showResult and showSelection.
DuplicatesPage::DuplicatesPage(DuplicatesController &duplicates, DuplicatesPageServices services, QWidget *parent)
    : FinderPage(duplicates,
          {QStringLiteral("duplicates"), tr("Duplicates"),
              tr("Files with exactly the same contents. Each copy is compared in full, not just by name or size. "
                 "Choose the extra copies to move to the Trash; one copy of every file always stays."),
              tr("Find duplicates"), tr(" One copy of every file stays where it is.")},
          std::move(services), parent)
    , m_duplicates(duplicates)
{
    makeControls();
    auto *idle = iconPanel(QStringLiteral("copy"), tr("Find files you have more than once"),
        centredLine(tr("Photos, videos and downloads saved twice. Nothing is changed until you choose."), nullptr));
    idle->setObjectName("qv-duplicates-idle");
    m_path = new QVElidedLabel;
    m_path->setObjectName("qv-duplicates-scanning-path");
    m_path->setFont(QVStyle::systemFont(12));
    m_path->setColour(QVStyle::secondaryText());
    m_path->setElideMode(Qt::ElideMiddle);
    m_path->setMaximumTextWidth(520);
    // Fixing the height keeps the panel from shifting when the path is empty. It has to follow
    // setFont, since the metrics belong to the font set by then.
    m_path->setFixedHeight(m_path->fontMetrics().height());
    QWidget *scanning = makeScanningPanel(m_path);
    // C++ doesn't fix the order in which these arguments are evaluated, so none of the three panel
    // functions may depend on a member that another of them sets.
    addPhases(idle, scanning, makeResults(makeEmptyPanel(), makeFoundPanel(), makeUnreadNote()));

    connect(&m_duplicates, &DuplicatesController::rootsChanged, this, &DuplicatesPage::showRoots);
    connect(&m_duplicates, &DuplicatesController::progressChanged, this, &DuplicatesPage::showProgress);
    connect(&m_duplicates, &DuplicatesController::minimumSizeChanged, this, [this] {
        m_size->setCurrentIndex(m_size->findData(QVariant::fromValue(static_cast<qint64>(m_duplicates.minimumSize()))));
    });
    showRoots();
    showProgress();
    showAll();
}

void DuplicatesPage::makeControls()
{
    QHBoxLayout *row = startControls();

    m_folders = new QToolButton(m_controls);
    m_folders->setObjectName("qv-duplicates-folders");
    m_folders->setAutoRaise(true);
    m_folders->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_folders->setIcon(tintedIcon(QStringLiteral("folder"), 14));
    m_folders->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_folders);
    menu->setObjectName("qv-duplicates-folders-menu");
    menu->addAction(tr("Home folder"), &m_duplicates, &DuplicatesController::useHomeFolder)
        ->setObjectName("qv-duplicates-home");
    menu->addAction(tr("Choose folders or drives\u2026"), &m_duplicates, &DuplicatesController::chooseFolders)
        ->setObjectName("qv-duplicates-choose");
    m_folders->setMenu(menu);
    row->addWidget(m_folders);

    m_size = new QComboBox(m_controls);
    m_size->setObjectName("qv-duplicates-size");
    m_size->setAccessibleName(tr("Minimum file size"));
    m_size->addItem(tr("Files over 1 MB"), QVariant::fromValue(static_cast<qint64>(MinimumSize::oneMB)));
    m_size->addItem(tr("Files over 10 MB"), QVariant::fromValue(static_cast<qint64>(MinimumSize::tenMB)));
    m_size->addItem(tr("Files over 100 MB"), QVariant::fromValue(static_cast<qint64>(MinimumSize::hundredMB)));
    m_size->setCurrentIndex(m_size->findData(QVariant::fromValue(static_cast<qint64>(m_duplicates.minimumSize()))));
    m_size->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Unlike currentIndexChanged, activated fires for a choice by the user alone, so setting the
    // index from the controller's value doesn't come back here as a new choice.
    connect(m_size, &QComboBox::activated, this, [this](int index) {
        m_duplicates.setMinimumSize(static_cast<MinimumSize>(m_size->itemData(index).toLongLong()));
    });
    row->addWidget(m_size);

    finishControls(row);
}

QWidget *DuplicatesPage::makeEmptyPanel()
{
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(centredHeading(tr("No duplicates found"), panel));
    m_emptyDetail = centredLine({}, panel);
    m_emptyDetail->setObjectName("qv-duplicates-none");
    column->addWidget(m_emptyDetail);
    column->addStretch(1);
    return panel;
}

// The summary row has no parent until makeFound adds it to the panel, which then owns its label
// and buttons. makeClearButton is needed here because FinderPage::showSelection uses the button it
// stores.
QWidget *DuplicatesPage::makeFoundPanel()
{
    auto *summaryRow = new QHBoxLayout;
    m_summary = plainLabel({}, QVStyle::systemFont(12, QFont::Medium), QVStyle::text(), nullptr);
    m_summary->setObjectName("qv-duplicates-summary");
    summaryRow->addWidget(m_summary);
    summaryRow->addStretch(1);
    auto *selectExtra = new QPushButton(tr("Select extra copies"));
    selectExtra->setObjectName("qv-duplicates-select-extra");
    connect(selectExtra, &QAbstractButton::clicked, &m_duplicates, &DuplicatesController::selectExtraCopies);
    m_selectExtra = selectExtra;
    summaryRow->addWidget(selectExtra);
    summaryRow->addWidget(makeClearButton());

    m_capNote = plainLabel(tr("Stopped at 2 million files. Choose a smaller folder to check the rest."),
        QVStyle::systemFont(11), QVStyle::secondaryText(), nullptr);
    m_capNote->setObjectName("qv-duplicates-cap");
    const Found found = makeFound(summaryRow, m_capNote, 8);
    m_cards = found.rows;
    QScrollBar *scroll = found.list->verticalScrollBar();
    // Asks for the next batch within 200 pixels of the end: with a maximum of 5000, from 4800 on.
    // The added cards lengthen the list, which moves the end away again.
    connect(scroll, &QScrollBar::valueChanged, this, [this, scroll](int value) {
        if (value >= scroll->maximum() - 200)
            addCards();
    });
    return found.panel;
}

// Stands apart from the empty and found panels, so unread files are reported even when no
// duplicates turned up.
QWidget *DuplicatesPage::makeUnreadNote()
{
    m_unread = new QWidget;
    m_unread->setObjectName("qv-duplicates-unread");
    auto *row = new QHBoxLayout(m_unread);
    row->setContentsMargins(0, 0, 0, 0);
    m_unreadCount = plainLabel({}, QVStyle::systemFont(12), QVStyle::secondaryText(), m_unread);
    m_unreadCount->setObjectName("qv-duplicates-unread-count");
    row->addWidget(m_unreadCount);
    auto *show = new QPushButton(tr("Show files"), m_unread);
    show->setObjectName("qv-duplicates-unread-show");
    connect(show, &QAbstractButton::clicked, this, &DuplicatesPage::showUnread);
    row->addWidget(show);
    row->addStretch(1);
    return m_unread;
}

// Does nothing without a result or while the sheet still exists. The QPointer becomes null when
// WA_DeleteOnClose destroys the sheet, and the button can then open a new one.
void DuplicatesPage::showUnread()
{
    const auto &result = m_duplicates.result();
    if (!result || m_unreadSheet)
        return;
    std::vector<ReceiptRow> rows;
    for (const std::string &path : result->unread)
        rows.push_back({.item = displayPath(path), .outcome = tr("Couldn't be opened, so it wasn't compared.")});
    m_unreadSheet = new ToolDetailsSheet(tr("Files that couldn't be read"), rows, {}, this);
    m_unreadSheet->setObjectName("qv-duplicates-unread-sheet");
    m_unreadSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_unreadSheet->open();
}

void DuplicatesPage::showRoots()
{
    m_folders->setText(shownText(m_duplicates.rootsTitle()));
}

void DuplicatesPage::showProgress()
{
    const auto &progress = m_duplicates.progress();
    if (progress && progress->fraction) {
        // The bar counts in thousandths, so a fraction of 0.25 becomes 250.
        m_scanBar->setRange(0, 1000);
        m_scanBar->setValue(static_cast<int>(*progress->fraction * 1000));
    } else {
        // With a range from 0 to 0 a QProgressBar shows that it is busy, without claiming how much
        // is done.
        m_scanBar->setRange(0, 0);
    }
    const bool comparing = progress && progress->phase == DuplicateScanProgress::Phase::comparing;
    m_scanHeading->setText(comparing ? tr("Comparing files") : tr("Looking through your files"));
    showFilesChecked(progress ? progress->filesSeen : 0);
    m_path->setText(progress ? displayPath(progress->path) : QString());
}

// Drops the old cards and starts over from the present result. m_expanded is left as it is, so a
// group whose id turns up again opens again. Both ways out go through showPhase, which updates the
// buttons and, by way of showSelection, the new cards.
void DuplicatesPage::showResult()
{
    for (DuplicateGroupCard *card : m_cardWidgets)
        delete card;
    // addCards continues from the size of this list, so it must be empty before the new groups are
    // added.
    m_cardWidgets.clear();
    const auto &result = m_duplicates.result();
    if (m_unreadSheet)
        m_unreadSheet->close();
    m_unread->setVisible(result && !result->unread.empty());
    if (!result) {
        showPhase();
        return;
    }
    m_unreadCount->setText(
        shownText(plural(static_cast<std::int64_t>(result->unread.size()), "file")) + tr(" couldn't be read"));
    if (result->groups.empty()) {
        showFound(false);
        m_emptyDetail->setText(QLocale().toString(static_cast<qint64>(result->filesChecked)) + tr(" files checked in ")
            + shownText(m_duplicates.rootsTitle()) + QStringLiteral("."));
    } else {
        showFound(true);
        m_summary->setText(shownText(plural(static_cast<std::int64_t>(result->groups.size()), "file"))
            + tr(" with copies \u00b7 ") + m_services.formatBytes(std::max<std::int64_t>(result->reclaimableBytes(), 0))
            + tr(" in extra copies"));
        m_capNote->setVisible(!result->complete);
        addCards();
    }
    showPhase();
}

// Continues after the cards already there: 100 groups arrive as 40, 80 and then 100 cards in
// total. After that the range is empty and a further call adds nothing.
void DuplicatesPage::addCards()
{
    const auto &result = m_duplicates.result();
    if (!result)
        return;
    const std::size_t end = std::min(result->groups.size(), m_cardWidgets.size() + cardsPerBatch);
    for (std::size_t i = m_cardWidgets.size(); i < end; ++i) {
        auto *card = new DuplicateGroupCard(
            m_duplicates, result->groups[i], m_services, [this](const std::string &id) { toggleExpanded(id); });
        card->refresh(m_expanded.contains(card->group().id));
        // The last item in the layout is the stretch from makeFound. Inserting just before it
        // keeps the cards in the result's order and packed at the top.
        m_cards->insertWidget(m_cards->count() - 1, card);
        m_cardWidgets.push_back(card);
    }
}

// erase returns 0 when the id wasn't in the set, and only then is it inserted. id refers to the
// card's own string, not to the set's element, so it can still be used after the erase.
void DuplicatesPage::toggleExpanded(const std::string &id)
{
    if (!m_expanded.erase(id))
        m_expanded.insert(id);
    for (DuplicateGroupCard *card : m_cardWidgets)
        if (card->group().id == id)
            card->refresh(m_expanded.contains(id));
}

// Runs when the selection changes and at the end of showPhase, so the rows' check boxes also
// follow the start and end of a removal.
void DuplicatesPage::showSelection()
{
    // This button sits in the results panel, outside the control row that showPhase disables, so
    // it needs its own check.
    m_selectExtra->setEnabled(m_duplicates.phase() != Phase::removing);
    FinderPage::showSelection();
    for (DuplicateGroupCard *card : m_cardWidgets)
        card->refresh(m_expanded.contains(card->group().id));
}

} // namespace quarnvel
