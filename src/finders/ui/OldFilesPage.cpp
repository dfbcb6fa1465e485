#include "finders/ui/OldFilesPage.h"

#include "clean/controller/CleanPresentation.h"
#include "finders/controller/OldFilesController.h"
#include "finders/ui/OldFileRow.h"
#include "foundation/Plural.h"
#include "foundation/qt/ShownText.h"
#include "ui/QVIcon.h"
#include "ui/QVPrimaryButton.h"
#include "ui/QVSecondaryButton.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"
#include "ui/ReferenceStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

namespace quarnvel {

namespace {

using Phase = OldFilesController::Phase;
using MinimumSize = OldFilesController::MinimumSize;
using Unused = OldFilesController::Unused;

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
    label->setWordWrap(true);
    return label;
}

// The idle and empty panels: the history icon over a headline and a line of text.
QWidget *historyPanel(const QString &headline, QLabel *detail)
{
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    column->setSpacing(10);
    column->addStretch(1);
    auto *icon = new QVIcon(QStringLiteral("history"), 34, panel);
    setTextColour(icon, QVStyle::secondaryText());
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(heading(headline, panel));
    detail->setParent(panel);
    column->addWidget(detail);
    column->addStretch(1);
    return panel;
}

// A rounded panel in the navigation fill.
class FilledPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, ReferenceStyle::navFill());
    }
};

std::int64_t totalSize(const std::vector<OldFile> &items)
{
    std::int64_t total = 0;
    for (const OldFile &item : items)
        total += item.file.size;
    return total;
}

} // namespace

OldFilesPage::OldFilesPage(OldFilesController &oldFiles, DuplicatesPageServices services, QWidget *parent)
    : FinderPage(QStringLiteral("oldfiles"), tr("Old Files"),
        tr("Old iPhone backups, installers still in Downloads, and large files you haven't opened in a "
           "long time. Nothing is changed until you choose files and confirm."),
        parent)
    , m_oldFiles(oldFiles)
    , m_services(std::move(services))
{
    makeControls();
    QWidget *idle = makeIdlePanel();
    QWidget *scanning = makeScanningPanel();
    addPhases(idle, scanning, makeResults());

    connect(&m_oldFiles, &OldFilesController::phaseChanged, this, &OldFilesPage::showPhase);
    connect(&m_oldFiles, &OldFilesController::resultChanged, this, &OldFilesPage::showResult);
    connect(&m_oldFiles, &OldFilesController::selectedChanged, this, &OldFilesPage::showSelection);
    connect(&m_oldFiles, &OldFilesController::confirmingChanged, this, &OldFilesPage::showConfirmation);
    connect(&m_oldFiles, &OldFilesController::errorMessageChanged, this, &OldFilesPage::showError);
    const auto showCount = [this] {
        m_count->setText(QLocale().toString(static_cast<qint64>(m_oldFiles.filesSeen())) + tr(" files checked"));
    };
    connect(&m_oldFiles, &OldFilesController::filesSeenChanged, this, showCount);
    connect(&m_oldFiles, &OldFilesController::messageChanged, this, [this] { showMessage(m_oldFiles.message()); });
    connect(&m_oldFiles, &OldFilesController::minimumSizeChanged, this, [this] {
        m_size->setCurrentIndex(m_size->findData(QVariant::fromValue(static_cast<qint64>(m_oldFiles.minimumSize()))));
    });
    connect(&m_oldFiles, &OldFilesController::unusedChanged, this, [this] {
        m_period->setCurrentIndex(m_period->findData(static_cast<int>(m_oldFiles.unused())));
    });
    showCount();
    showResult();
    showConfirmation();
    showError();
}

void OldFilesPage::makeControls()
{
    QHBoxLayout *row = startControls();

    m_size = new QComboBox(m_controls);
    m_size->setObjectName("qv-oldfiles-size");
    m_size->setAccessibleName(tr("Minimum file size"));
    for (const auto &[label, size] : {std::pair {tr("Over 100 MB"), MinimumSize::hundredMB},
             std::pair {tr("Over 500 MB"), MinimumSize::fiveHundredMB}, std::pair {tr("Over 1 GB"), MinimumSize::oneGB}})
        m_size->addItem(label, QVariant::fromValue(static_cast<qint64>(size)));
    m_size->setCurrentIndex(m_size->findData(QVariant::fromValue(static_cast<qint64>(m_oldFiles.minimumSize()))));
    m_size->setSizeAdjustPolicy(QComboBox::AdjustToContents);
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

    finishControls(row, tr("Find old files"));
    connect(m_stop, &QAbstractButton::clicked, &m_oldFiles, &OldFilesController::cancelTask);
    connect(m_scan, &QAbstractButton::clicked, &m_oldFiles, &OldFilesController::scan);
}

QWidget *OldFilesPage::makeIdlePanel()
{
    QWidget *panel = historyPanel(tr("Find what you've forgotten about"),
        secondary(tr("Old iPhone backups, disk images and big files that are just taking up space."), nullptr));
    panel->setObjectName("qv-oldfiles-idle");
    return panel;
}

QWidget *OldFilesPage::makeScanningPanel()
{
    auto *panel = new QWidget;
    panel->setObjectName("qv-oldfiles-scanning");
    auto *column = new QVBoxLayout(panel);
    column->setSpacing(12);
    column->addStretch(1);
    auto *bar = new QProgressBar(panel);
    bar->setObjectName("qv-oldfiles-progress");
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(260, 6);
    column->addWidget(bar, 0, Qt::AlignHCenter);
    column->addWidget(heading(tr("Looking through your files"), panel));
    m_count = secondary({}, panel);
    m_count->setObjectName("qv-oldfiles-scanning-count");
    column->addWidget(m_count);
    column->addStretch(1);
    return panel;
}

QWidget *OldFilesPage::makeResults()
{
    m_results = new QWidget;
    m_results->setObjectName("qv-oldfiles-results");
    auto *column = new QVBoxLayout(m_results);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    // Full Disk Access is a macOS pane; on Linux the notice only says what was not checked.
    m_notice = new FilledPanel(m_results);
    m_notice->setObjectName("qv-oldfiles-access");
    auto *notice = new QHBoxLayout(m_notice);
    notice->setContentsMargins(14, 10, 14, 10);
    notice->setSpacing(10);
    auto *lock = new QVIcon(QStringLiteral("lock"), 14, m_notice);
    setTextColour(lock, QVStyle::secondaryText());
    notice->addWidget(lock);
    QLabel *noticeText
        = plainLabel(tr("iPhone and iPad backups weren't checked: macOS keeps them behind Full Disk Access."),
            QVStyle::systemFont(12), QVStyle::secondaryText(), m_notice);
    noticeText->setWordWrap(true);
    notice->addWidget(noticeText, 1);
    column->addWidget(m_notice);

    m_empty = historyPanel(tr("Nothing old found"), m_emptyDetail = secondary({}, nullptr));
    m_empty->setObjectName("qv-oldfiles-empty");
    m_emptyDetail->setObjectName("qv-oldfiles-none");
    column->addWidget(m_empty, 1);

    m_found = new QWidget(m_results);
    auto *found = new QVBoxLayout(m_found);
    found->setContentsMargins(0, 0, 0, 0);
    found->setSpacing(14);
    auto *list = new QScrollArea(m_found);
    list->setObjectName("qv-oldfiles-list");
    list->setWidgetResizable(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *content = new QWidget;
    m_sections = new QVBoxLayout(content);
    m_sections->setContentsMargins(0, 0, 0, 0);
    m_sections->setSpacing(6);
    m_sections->addStretch(1);
    list->setWidget(content);
    content->setAutoFillBackground(false);
    list->viewport()->setAutoFillBackground(false);
    found->addWidget(list, 1);

    auto *footer = new QHBoxLayout;
    auto *clear = new QPushButton(tr("Clear selection"), m_found);
    clear->setObjectName("qv-oldfiles-clear");
    connect(clear, &QAbstractButton::clicked, this, [this] { m_oldFiles.setSelected({}); });
    m_clear = clear;
    footer->addWidget(clear);
    footer->addStretch(1);
    footer->addWidget(makeRemovingBar(m_found), 0, Qt::AlignVCenter);
    m_move = new QVPrimaryButton(tr("Move to Trash"), m_found);
    m_move->setObjectName("qv-oldfiles-trash");
    connect(m_move, &QAbstractButton::clicked, this, [this] {
        if (m_oldFiles.phase() == Phase::done && !m_oldFiles.selected().empty())
            m_oldFiles.setConfirming(true);
    });
    footer->addWidget(m_move);
    found->addLayout(footer);
    column->addWidget(m_found, 1);
    return m_results;
}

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
        connect(button, &QAbstractButton::clicked, this, [this, items] { m_oldFiles.selectAll(items); });
        row->addWidget(button, 0, Qt::AlignTop);
        m_selectAll.push_back(button);
    }
    m_sections->insertWidget(m_sections->count() - 1, header);
    for (const OldFile &item : items) {
        auto *itemRow = new OldFileRow(m_oldFiles, item, m_services);
        m_sections->insertWidget(m_sections->count() - 1, itemRow);
        m_rows.push_back(itemRow);
    }
}

void OldFilesPage::showPhase()
{
    showFrame(finderPhase(m_oldFiles.phase()), m_oldFiles.result() ? tr("Scan again") : tr("Find old files"));
    showSelection();
}

void OldFilesPage::showResult()
{
    while (m_sections->count() > 1) {
        QLayoutItem *item = m_sections->takeAt(0);
        delete item->widget();
        delete item;
    }
    m_rows.clear();
    m_selectAll.clear();
    const auto &result = m_oldFiles.result();
    m_notice->setVisible(result && result->devices.needsAccess);
    m_empty->setVisible(false);
    m_found->setVisible(false);
    if (result) {
        const bool empty = result->installers.empty() && result->large.empty() && result->devices.backups.empty()
            && result->devices.updates.empty();
        m_empty->setVisible(empty);
        m_found->setVisible(!empty);
        m_emptyDetail->setText(QLocale().toString(static_cast<qint64>(result->filesChecked))
            + tr(" files checked in your home folder. Try a smaller size or a shorter time to see more."));
        addSection(result->devices.backups, tr("iPhone and iPad backups"),
            tr("Backups Finder made on this Mac, oldest first. Keep the newest backup of a device you "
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
    showPhase();
}

void OldFilesPage::showSelection()
{
    const bool removing = m_oldFiles.phase() == Phase::removing;
    const auto &selected = m_oldFiles.selected();
    for (QWidget *button : m_selectAll)
        button->setEnabled(!removing);
    m_clear->setEnabled(!selected.empty() && !removing);
    const std::size_t count = selected.empty() ? 0 : m_oldFiles.selectedFiles().size();
    m_move->setText(selected.empty()
            ? tr("Move to Trash")
            : tr("Move ") + shownText(plural(static_cast<std::int64_t>(count), "file")) + tr(" to Trash \u00b7 ")
                + m_services.formatBytes(std::max<std::int64_t>(m_oldFiles.selectedBytes(), 0)));
    m_move->updateGeometry();
    m_move->setEnabled(!selected.empty() && !removing);
    for (OldFileRow *row : m_rows)
        row->refresh();
}

void OldFilesPage::showConfirmation()
{
    if (!needsReview(m_oldFiles.confirming()))
        return;
    const auto files = m_oldFiles.selectedFiles();
    QStringList paths;
    for (const OldFile &item : files)
        paths << CleanPresentation::path(item.file.path, m_oldFiles.home());
    const QString title
        = tr("Move ") + shownText(plural(static_cast<std::int64_t>(files.size()), "file")) + tr(" to the Trash?");
    const QString detail = m_services.formatBytes(std::max<std::int64_t>(m_oldFiles.selectedBytes(), 0))
        + tr(" selected. Each file is checked again before it moves, and anything that changed since the scan is "
             "kept. Recover files puts them back.");
    openReview(
        title, detail, paths, [this] { m_oldFiles.confirmRemoval(); }, [this] { m_oldFiles.setConfirming(false); });
}

void OldFilesPage::showError()
{
    showAlert(m_oldFiles.errorMessage(), [this] { m_oldFiles.setErrorMessage(std::nullopt); });
}

} // namespace quarnvel
