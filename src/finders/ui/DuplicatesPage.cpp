#include "finders/ui/DuplicatesPage.h"

#include "clean/controller/CleanPresentation.h"
#include "finders/controller/DuplicatesController.h"
#include "finders/ui/DuplicateGroupCard.h"
#include "foundation/Plural.h"
#include "foundation/qt/ShownText.h"
#include "ui/QVElidedLabel.h"
#include "ui/QVIcon.h"
#include "ui/QVImages.h"
#include "ui/QVPrimaryButton.h"
#include "ui/QVSecondaryButton.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"
#include "ui/ToolReviewSheet.h"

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
#include <QStackedWidget>
#include <QToolButton>

namespace quarnvel {

namespace {

using Phase = DuplicatesController::Phase;
using MinimumSize = DuplicatesController::MinimumSize;

QLabel *heading(const QString &words, QWidget *parent)
{
    QLabel *label = plainLabel(words, QVStyle::systemFont(16, QFont::Medium), QVStyle::text(), parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel *secondary(const QString &words, QWidget *parent, int size = 12)
{
    QLabel *label = plainLabel(words, QVStyle::systemFont(size), QVStyle::secondaryText(), parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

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

QString copies(std::size_t count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" copy") : QStringLiteral(" copies"));
}

} // namespace

DuplicatesPage::DuplicatesPage(DuplicatesController &duplicates, DuplicatesPageServices services, QWidget *parent)
    : FinderPage(QStringLiteral("duplicates"), tr("Duplicates"),
          tr("Files with exactly the same contents. Each copy is compared in full, not just by name or size. Choose "
             "the extra copies to move to the Trash; one copy of every file always stays."),
          parent)
    , m_duplicates(duplicates)
    , m_services(std::move(services))
{
    makeControls();
    QWidget *idle = makeIdlePanel();
    QWidget *scanning = makeScanningPanel();
    addPhases(idle, scanning, makeResults());

    connect(&m_duplicates, &DuplicatesController::phaseChanged, this, &DuplicatesPage::showPhase);
    connect(&m_duplicates, &DuplicatesController::rootsChanged, this, &DuplicatesPage::showRoots);
    connect(&m_duplicates, &DuplicatesController::progressChanged, this, &DuplicatesPage::showProgress);
    connect(&m_duplicates, &DuplicatesController::resultChanged, this, &DuplicatesPage::showResult);
    connect(&m_duplicates, &DuplicatesController::selectedChanged, this, &DuplicatesPage::showSelection);
    connect(&m_duplicates, &DuplicatesController::confirmingChanged, this, &DuplicatesPage::showConfirmation);
    connect(&m_duplicates, &DuplicatesController::errorMessageChanged, this, &DuplicatesPage::showError);
    connect(&m_duplicates, &DuplicatesController::messageChanged, this,
        [this] { showMessage(m_duplicates.message()); });
    connect(&m_duplicates, &DuplicatesController::minimumSizeChanged, this, [this] {
        m_size->setCurrentIndex(m_size->findData(QVariant::fromValue(static_cast<qint64>(m_duplicates.minimumSize()))));
    });
    showRoots();
    showResult();
    showProgress();
    showPhase();
    showConfirmation();
    showError();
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
    connect(m_size, &QComboBox::activated, this, [this](int index) {
        m_duplicates.setMinimumSize(static_cast<MinimumSize>(m_size->itemData(index).toLongLong()));
    });
    row->addWidget(m_size);

    finishControls(row, tr("Find duplicates"));
    connect(m_stop, &QAbstractButton::clicked, &m_duplicates, &DuplicatesController::cancelTask);
    connect(m_scan, &QAbstractButton::clicked, &m_duplicates, &DuplicatesController::scan);
}

QWidget *DuplicatesPage::makeIdlePanel()
{
    auto *panel = new QWidget;
    panel->setObjectName("qv-duplicates-idle");
    auto *column = new QVBoxLayout(panel);
    column->setSpacing(10);
    column->addStretch(1);
    auto *icon = new QVIcon(QStringLiteral("copy"), 34, panel);
    setTextColour(icon, QVStyle::secondaryText());
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(heading(tr("Find files you have more than once"), panel));
    column->addWidget(
        secondary(tr("Photos, videos and downloads saved twice. Nothing is changed until you choose."), panel));
    column->addStretch(1);
    return panel;
}

QWidget *DuplicatesPage::makeScanningPanel()
{
    auto *panel = new QWidget;
    panel->setObjectName("qv-duplicates-scanning");
    auto *column = new QVBoxLayout(panel);
    column->setSpacing(12);
    column->addStretch(1);
    m_bar = new QProgressBar(panel);
    m_bar->setObjectName("qv-duplicates-progress");
    m_bar->setTextVisible(false);
    m_bar->setFixedSize(260, 6);
    column->addWidget(m_bar, 0, Qt::AlignHCenter);
    m_heading = heading({}, panel);
    m_heading->setObjectName("qv-duplicates-scanning-heading");
    column->addWidget(m_heading);
    m_count = secondary({}, panel);
    m_count->setObjectName("qv-duplicates-scanning-count");
    column->addWidget(m_count);
    m_path = new QVElidedLabel(panel);
    m_path->setObjectName("qv-duplicates-scanning-path");
    m_path->setFont(QVStyle::systemFont(12));
    m_path->setColour(QVStyle::secondaryText());
    m_path->setElideMode(Qt::ElideMiddle);
    m_path->setMaximumTextWidth(520);
    m_path->setFixedHeight(m_path->fontMetrics().height());
    column->addWidget(m_path);
    column->addStretch(1);
    return panel;
}

QWidget *DuplicatesPage::makeResults()
{
    m_results = new QStackedWidget;
    m_results->setObjectName("qv-duplicates-results");

    m_empty = new QWidget;
    auto *empty = new QVBoxLayout(m_empty);
    empty->setSpacing(8);
    empty->addStretch(1);
    empty->addWidget(heading(tr("No duplicates found"), m_empty));
    m_emptyDetail = secondary({}, m_empty);
    m_emptyDetail->setObjectName("qv-duplicates-none");
    empty->addWidget(m_emptyDetail);
    empty->addStretch(1);
    m_results->addWidget(m_empty);

    m_found = new QWidget;
    auto *found = new QVBoxLayout(m_found);
    found->setContentsMargins(0, 0, 0, 0);
    found->setSpacing(14);
    auto *summaryRow = new QHBoxLayout;
    m_summary = plainLabel({}, QVStyle::systemFont(12, QFont::Medium), QVStyle::text(), m_found);
    m_summary->setObjectName("qv-duplicates-summary");
    summaryRow->addWidget(m_summary);
    summaryRow->addStretch(1);
    auto *selectExtra = new QPushButton(tr("Select extra copies"), m_found);
    selectExtra->setObjectName("qv-duplicates-select-extra");
    connect(selectExtra, &QAbstractButton::clicked, &m_duplicates, &DuplicatesController::selectExtraCopies);
    m_selectExtra = selectExtra;
    summaryRow->addWidget(selectExtra);
    auto *clear = new QPushButton(tr("Clear selection"), m_found);
    clear->setObjectName("qv-duplicates-clear");
    connect(clear, &QAbstractButton::clicked, this, [this] { m_duplicates.setSelected({}); });
    m_clear = clear;
    summaryRow->addWidget(clear);
    found->addLayout(summaryRow);

    m_list = new QScrollArea(m_found);
    m_list->setObjectName("qv-duplicates-list");
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    m_cards = new QVBoxLayout(content);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(8);
    m_cards->addStretch(1);
    m_list->setWidget(content);
    // setWidget fills the content; the page's backdrop shows through instead.
    content->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= m_list->verticalScrollBar()->maximum() - 200)
            addCards();
    });
    found->addWidget(m_list, 1);

    auto *footer = new QHBoxLayout;
    m_capNote = plainLabel(tr("Stopped at 2 million files. Choose a smaller folder to check the rest."),
        QVStyle::systemFont(11), QVStyle::secondaryText(), m_found);
    m_capNote->setObjectName("qv-duplicates-cap");
    footer->addWidget(m_capNote);
    footer->addStretch(1);
    footer->addWidget(makeRemovingBar(m_found), 0, Qt::AlignVCenter);
    m_move = new QVPrimaryButton(tr("Move to Trash"), m_found);
    m_move->setObjectName("qv-duplicates-trash");
    connect(m_move, &QAbstractButton::clicked, &m_duplicates, &DuplicatesController::requestRemoval);
    footer->addWidget(m_move);
    found->addLayout(footer);
    m_results->addWidget(m_found);
    return m_results;
}

QString DuplicatesPage::displayPath(const std::string &path) const
{
    return CleanPresentation::path(path, m_duplicates.home());
}

void DuplicatesPage::showPhase()
{
    showFrame(finderPhase(m_duplicates.phase()), m_duplicates.result() ? tr("Scan again") : tr("Find duplicates"));
    showSelection();
}

void DuplicatesPage::showRoots()
{
    m_folders->setText(shownText(m_duplicates.rootsTitle()));
}

void DuplicatesPage::showProgress()
{
    const auto &progress = m_duplicates.progress();
    if (progress && progress->fraction) {
        m_bar->setRange(0, 1000);
        m_bar->setValue(static_cast<int>(*progress->fraction * 1000));
    } else {
        m_bar->setRange(0, 0);
    }
    const bool comparing = progress && progress->phase == DuplicateScanProgress::Phase::comparing;
    m_heading->setText(comparing ? tr("Comparing files") : tr("Looking through your files"));
    m_count->setText(
        QLocale().toString(static_cast<qint64>(progress ? progress->filesSeen : 0)) + tr(" files checked"));
    m_path->setText(progress ? displayPath(progress->path) : QString());
}

void DuplicatesPage::showResult()
{
    for (DuplicateGroupCard *card : m_cardWidgets)
        delete card;
    m_cardWidgets.clear();
    const auto &result = m_duplicates.result();
    if (!result) {
        showPhase();
        return;
    }
    if (result->groups.empty()) {
        m_results->setCurrentWidget(m_empty);
        m_emptyDetail->setText(QLocale().toString(static_cast<qint64>(result->filesChecked)) + tr(" files checked in ")
            + shownText(m_duplicates.rootsTitle()) + QStringLiteral("."));
    } else {
        m_results->setCurrentWidget(m_found);
        m_summary->setText(shownText(plural(static_cast<std::int64_t>(result->groups.size()), "file"))
            + tr(" with copies \u00b7 ") + m_services.formatBytes(std::max<std::int64_t>(result->reclaimableBytes(), 0))
            + tr(" in extra copies"));
        m_capNote->setVisible(!result->complete);
        addCards();
    }
    showPhase();
}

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
        m_cards->insertWidget(m_cards->count() - 1, card);
        m_cardWidgets.push_back(card);
    }
}

void DuplicatesPage::toggleExpanded(const std::string &id)
{
    if (!m_expanded.erase(id))
        m_expanded.insert(id);
    for (DuplicateGroupCard *card : m_cardWidgets)
        if (card->group().id == id)
            card->refresh(m_expanded.contains(id));
}

void DuplicatesPage::showSelection()
{
    const bool removing = m_duplicates.phase() == Phase::removing;
    const auto &selected = m_duplicates.selected();
    m_selectExtra->setEnabled(!removing);
    m_clear->setEnabled(!selected.empty() && !removing);
    const std::size_t count = selected.empty() ? 0 : m_duplicates.selectedFiles().size();
    m_move->setText(selected.empty() ? tr("Move to Trash")
                                     : tr("Move ") + copies(count) + tr(" to Trash \u00b7 ")
                + m_services.formatBytes(std::max<std::int64_t>(m_duplicates.selectedBytes(), 0)));
    m_move->updateGeometry();
    m_move->setEnabled(!selected.empty() && !removing);
    for (DuplicateGroupCard *card : m_cardWidgets)
        card->refresh(m_expanded.contains(card->group().id));
}

void DuplicatesPage::showConfirmation()
{
    if (!needsReview(m_duplicates.confirming()))
        return;
    const auto files = m_duplicates.selectedFiles();
    QStringList paths;
    for (const DuplicateFile &file : files)
        paths << displayPath(file.path);
    const QString title = tr("Move ") + copies(files.size()) + tr(" to the Trash?");
    const QString detail = m_services.formatBytes(std::max<std::int64_t>(m_duplicates.selectedBytes(), 0))
        + tr(" selected. One copy of every file stays where it is. Each file is checked again before it moves, and "
             "anything that changed since the scan is kept. Recover files puts them back.");
    openReview(
        title, detail, paths, [this] { m_duplicates.confirmRemoval(); }, [this] { m_duplicates.setConfirming(false); });
}

void DuplicatesPage::showError()
{
    showAlert(m_duplicates.errorMessage(), [this] { m_duplicates.setErrorMessage(std::nullopt); });
}

} // namespace quarnvel
