/*
 * Builds the review screen: a header with summary and storage bar, a scrolling column of category
 * cards, and a footer. The selection lives in the controller, whose signals lead to one of three
 * updates. rebuildList recreates the cards, refreshSelection updates the existing widgets in
 * place, and showAlert matches the confirmation sheet and the error box to the pending plan and
 * the error message. The user's answers go back to the controller, and its signals drive the next
 * update.
 */
#include "clean/ui/CleanResultsView.h"

#include "clean/controller/CleanController.h"
#include "clean/ui/CleanCategoryCard.h"
#include "clean/ui/CleanConfirmationCopy.h"
#include "clean/ui/CleanCoverageFooter.h"
#include "clean/ui/CleanSelectionFooter.h"
#include "clean/ui/CleanStorageBar.h"
#include "clean/ui/CleanSystemAuthorization.h"
#include "foundation/FriendlyMessage.h"
#include "foundation/Plural.h"
#include "ui/QVBackButton.h"
#include "ui/QVElidedLabel.h"
#include "ui/QVFonts.h"
#include "ui/QVIcon.h"
#include "ui/QVIconButton.h"
#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace quarnvel {

namespace {

// Gives one segment per category, in the controller's order. An item counts only if it is both
// selected and selectable, and a category whose sum is below 1 byte gets no segment.
std::vector<CleanStorageBar::Segment> selectionSegments(const CleanController &clean)
{
    std::vector<CleanStorageBar::Segment> segments;
    for (CleanCategory category : clean.categories()) {
        const auto items = clean.categoryItems(category);
        std::int64_t bytes = 0;
        for (const CleanItem &item : items) {
            // The addition runs only after both membership tests pass. On overflow the builtin
            // still stores the wrapped sum, so bytes is set to the maximum; a further positive
            // size overflows again and leaves it there.
            if (clean.selectedIDs().contains(item.id) && clean.selectableIDs().contains(item.id)
                && __builtin_add_overflow(bytes, item.displayBytes(), &bytes))
                bytes = std::numeric_limits<std::int64_t>::max();
        }
        if (bytes >= 1)
            segments.push_back({category, bytes});
    }
    return segments;
}

} // namespace

CleanResultsView::CleanResultsView(CleanController &clean, const CleanRowServices &services, DiskReader readDisk,
    ByteFormatter formatDiskBytes, QWidget *parent)
    : QWidget(parent)
    , m_clean(clean)
    , m_services(services)
    , m_list(new QScrollArea)
    , m_footer(new CleanSelectionFooter(clean, services.formatBytes))
    , m_backToTop(new QVIconButton(QStringLiteral("arrow-up"), 14, m_list))
{
    setObjectName("qv-clean-review");
    setFont(QVStyle::systemFont(12));
    // Must exist before header() runs, because header() places it in the storage row.
    m_storage = new CleanStorageBar(std::move(formatDiskBytes), std::move(readDisk));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header());

    m_list->setObjectName("qv-clean-review-list");
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    column->addWidget(m_list, 1);
    column->addWidget(m_footer);

    // A child of the scroll area rather than of its content, so it floats over the list, does not
    // scroll away and survives rebuildList.
    m_backToTop->setObjectName("qv-clean-back-to-top");
    m_backToTop->setAccessibleName(tr("Back to top"));
    m_backToTop->setFixedSize(26, 26);
    setTextColour(m_backToTop, QVStyle::navText());
    connect(m_backToTop, &QAbstractButton::clicked, this, &CleanResultsView::scrollToTop);
    // At the top it has nowhere to go, and it would sit on the last line in view, often
    // "Unlock System Data…".
    m_backToTop->hide();
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, m_backToTop,
        [button = m_backToTop](int value) { button->setVisible(value > 0); });

    connect(&m_clean, &CleanController::resultChanged, this, [this] {
        rebuildList();
        measureDisk();
    });
    // These change how the items are presented, so unlike a new result they never lead to a disk
    // measurement.
    for (auto changed : {&CleanController::expandedCategoriesChanged, &CleanController::excludedPathsChanged,
             &CleanController::runningNamesChanged})
        connect(&m_clean, changed, this, &CleanResultsView::rebuildList);
    // Selection changes keep the cards, so a click on a row does not replace the widget that is
    // handling it.
    for (auto changed : {&CleanController::selectedIDsChanged, &CleanController::selectedItemsChanged})
        connect(&m_clean, changed, this, &CleanResultsView::refreshSelection);
    // The phase is included because an error is shown only during review.
    for (auto changed :
        {&CleanController::pendingPlanChanged, &CleanController::errorMessageChanged, &CleanController::phaseChanged})
        connect(&m_clean, changed, this, &CleanResultsView::showAlert);
    // Draws the state the controller already has; the connections above cover changes from now on.
    rebuildList();
    measureDisk();
    showAlert();
}

// Also sets m_summary and m_storageRow, which refreshSelection writes to, so it has to run before
// the first rebuildList.
QWidget *CleanResultsView::header()
{
    auto *header = new QWidget;
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(8);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    // The review list's way back to the landing.
    auto *close = new QVBackButton(header);
    close->setObjectName("qv-clean-review-close");
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &QAbstractButton::clicked, this, [this] {
        // A click delivered after the phase has moved on, for instance once a removal has begun,
        // must not send the controller to the summary.
        if (m_clean.phase() == CleanPhase::review)
            m_clean.showSummary();
    });
    titleRow->addWidget(close, 0, Qt::AlignVCenter);
    QLabel *title = plainLabel(tr("Ready to clean"), QVFonts::display(28, QFont::Medium), QVStyle::text(), header);
    title->setObjectName("qv-clean-review-title");
    titleRow->addWidget(title, 0, Qt::AlignVCenter);
    auto *rescan = new QVIconButton(QStringLiteral("refresh"), 18, header);
    rescan->setObjectName("qv-clean-rescan");
    rescan->setFixedSize(28, 28);
    rescan->setToolTip(tr("Scan again"));
    rescan->setAccessibleName(tr("Scan again"));
    setTextColour(rescan, QVStyle::navText());
    connect(rescan, &QAbstractButton::clicked, this, [this] { m_clean.startScan(); });
    titleRow->addWidget(rescan, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    column->addLayout(titleRow);

    m_summary = new QVElidedLabel(header);
    m_summary->setObjectName("qv-clean-review-summary");
    m_summary->setFont(QVStyle::systemFont(12));
    m_summary->setColour(QVStyle::secondaryText());
    m_summary->setElideMode(Qt::ElideRight);
    m_summary->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Measured after setFont, as the height comes from the label's own font.
    m_summary->setFixedHeight(m_summary->fontMetrics().height());
    auto *summaryRow = new QHBoxLayout;
    summaryRow->setContentsMargins(44, 0, 0, 0);
    summaryRow->addWidget(m_summary, 1);
    column->addLayout(summaryRow);

    m_storageRow = new QWidget(header);
    auto *storageRow = new QHBoxLayout(m_storageRow);
    storageRow->setContentsMargins(44, 6, 0, 0);
    storageRow->addWidget(m_storage);
    column->addWidget(m_storageRow);
    return header;
}

QString CleanResultsView::summary() const
{
    const auto categories = static_cast<std::int64_t>(m_clean.categories().size());
    // arg() binds to the last literal alone, so a percent sign in the formatted size is never
    // taken for a placeholder. A negative selected total is shown as zero.
    QString text = m_services.formatBytes(std::max<std::int64_t>(m_clean.selectedBytes(), 0))
        + QStringLiteral(" cleanable \u00b7 ")
        + QString::fromStdString(plural(static_cast<std::int64_t>(m_clean.selectedItems().size()), "item"))
        + QStringLiteral(" \u00b7 %1 ").arg(categories)
        + (categories == 1 ? QStringLiteral("category") : QStringLiteral("categories"));
    const auto names = m_clean.busyOwnerNames();
    // One open owner gives "is open", several are joined with commas before "are open", and with
    // none the text ends at the category count.
    if (names.size() == 1) {
        text += QStringLiteral(" \u00b7 ") + QString::fromStdString(names.front())
            + QStringLiteral(" is open (its cache is skipped)");
    } else if (names.size() > 1) {
        QStringList joined;
        for (const std::string &name : names)
            joined << QString::fromStdString(name);
        text += QStringLiteral(" \u00b7 ") + joined.join(QStringLiteral(", "))
            + QStringLiteral(" are open (their caches are skipped)");
    }
    return text;
}

void CleanResultsView::rebuildList()
{
    // Read before the old content is taken out; the timer at the end of the method puts it back.
    const int scrolled = m_list->verticalScrollBar()->value();
    // Later: a row's menu or button may be delivering the action that asked for this.
    if (QWidget *old = m_list->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    // The old cards go away with the content widget that owns them, so their pointers are dropped
    // before refreshSelection can reach them.
    m_cards.clear();

    auto *content = new QWidget;
    content->setObjectName("clean-review-top");
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 0, 24, 16);
    column->setSpacing(8);
    const auto &result = m_clean.result();
    // No result, or a result without a system scan, counts as nothing to unlock.
    const bool needsUnlock = result && result->systemScan && result->systemScan->requiresAuthorization;
    const auto categories = m_clean.categories();
    if (m_clean.items().empty()) {
        QLabel *nothing
            = plainLabel(tr("Nothing to clean"), QVFonts::display(20, QFont::Medium), QVStyle::text(), content);
        nothing->setObjectName("qv-clean-nothing");
        nothing->setAlignment(Qt::AlignCenter);
        nothing->setContentsMargins(0, 40, 0, 40);
        column->addWidget(nothing);
    }
    const bool hasSystemCard = std::ranges::find(categories, CleanCategory::systemData) != categories.end();
    for (CleanCategory category : categories) {
        // The unlock widget goes inside the System Data card when there is one.
        QWidget *unlock
            = category == CleanCategory::systemData && needsUnlock ? new CleanSystemAuthorization(m_clean) : nullptr;
        auto *card = new CleanCategoryCard(m_clean, category, m_services, unlock, content);
        m_cards.push_back(card);
        column->addWidget(card);
    }
    // System Data can need unlocking without being among the categories. There is no card to hold
    // the widget then, so it stands in the column by itself, even under "Nothing to clean".
    if (needsUnlock && !hasSystemCard)
        column->addWidget(new CleanSystemAuthorization(m_clean, content));
    m_coverage = new CleanCoverageFooter(m_clean, content);
    column->addWidget(m_coverage);
    column->addStretch(1);
    // Set once the layout is in place, since QScrollArea does not show content properly if its
    // layout is added later.
    m_list->setWidget(content);
    // Keeps the floating button above the content that was just put in.
    m_backToTop->raise();
    // Fills the new cards and the summary, bar and footer along the same path as a change of
    // selection.
    refreshSelection();
    // Back where the list stood once the new content is laid out.
    QTimer::singleShot(0, m_list, [list = m_list, scrolled] { list->verticalScrollBar()->setValue(scrolled); });
}

// Touches only widgets that already exist. The coverage footer is not among them; it is made anew
// by each rebuildList.
void CleanResultsView::refreshSelection()
{
    m_summary->setText(summary());
    m_storageRow->setVisible(!m_clean.items().empty());
    m_storage->setSegments(selectionSegments(m_clean));
    for (CleanCategoryCard *card : m_cards)
        card->refresh();
    m_footer->refresh();
}

void CleanResultsView::measureDisk()
{
    // Only a new item count measures again: a new scan, or the end of a removal.
    if (m_clean.items().size() == m_measuredItems)
        return;
    // Noted before measuring, so a later result with the same count returns above: going from 12
    // items to 9 measures, staying at 9 does not.
    m_measuredItems = m_clean.items().size();
    m_storage->measure();
}

// No start value is set, so the animation begins wherever the bar stands. It deletes itself when
// done, so repeated clicks leave nothing behind.
void CleanResultsView::scrollToTop()
{
    auto *animation = new QPropertyAnimation(m_list->verticalScrollBar(), "value", this);
    animation->setDuration(150);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void CleanResultsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the button, so it is placed by hand, 25 pixels from the right edge and 6
    // from the bottom. In a list of 600 by 400 the 26-pixel button goes to x 549, y 368.
    m_backToTop->move(m_list->width() - 25 - m_backToTop->width(), m_list->height() - 6 - m_backToTop->height());
}

// Brings both popups in line with the controller. A pending plan comes first: its sheet is handled
// at the start, and an error is held back while a plan exists or the phase is not review.
void CleanResultsView::showAlert()
{
    showReview();
    const auto &error = m_clean.errorMessage();
    const bool wantsError = !m_clean.pendingPlan() && error && m_clean.phase() == CleanPhase::review;
    // The message doubles as the box's identity, and an empty one means no box is wanted.
    const QString identity = wantsError ? QString::fromStdString(*error) : QString();
    // Several signals lead here, so a box already showing this message is left open instead of
    // being replaced.
    if (m_alert && m_alert->property("identity").toString() == identity && !identity.isEmpty())
        return;
    if (m_alert) {
        QMessageBox *old = m_alert;
        m_alert = nullptr;
        // Without this, close() would emit finished, and dismissAlert would clear the controller's
        // message, perhaps the very one about to be shown.
        old->disconnect(this);
        old->close();
    }
    if (identity.isEmpty())
        return;

    QMessageBox *box
        = sheetAlert(m_clean.errorFromUnlock() ? tr("Couldn't unlock System Data") : tr("Couldn't clean the selection"),
            QString::fromStdString(FriendlyMessage::text(*error, FriendlyMessage::Context::action)), this);
    box->addButton(QMessageBox::Ok);
    box->setObjectName("qv-clean-review-alert");
    box->setProperty("identity", identity);
    connect(box, &QMessageBox::finished, this, &CleanResultsView::dismissAlert);
    m_alert = box;
    box->open();
}

// Keyed by the plan's id: the same plan keeps its sheet, another plan replaces it, and no plan
// takes it away.
void CleanResultsView::showReview()
{
    const auto &plan = m_clean.pendingPlan();
    const QString identity = plan ? QString::fromStdString(plan->id.toString()) : QString();
    if (m_review && m_review->property("identity").toString() == identity)
        return;
    if (m_review) {
        // Closed from its own button's click: deleted once that returns.
        m_review->hide();
        m_review->deleteLater();
        m_review = nullptr;
    }
    if (!plan)
        return;

    const CleanConfirmationCopy copy = CleanConfirmationCopy::make(*plan, QLocale().name().toStdString());
    // Either answer ends the plan; its change closes the sheet.
    m_review = new ToolReviewSheet(
        copy.title, copy.message, copy.details, copy.action,
        [this, confirmed = *plan] {
            // Uses the copy of the plan captured with the sheet, so what is confirmed is what the
            // sheet described, whatever the pending plan has become since.
            m_clean.confirmRemoval(confirmed);
            m_clean.setPendingPlan(std::nullopt);
        },
        [this] { m_clean.setPendingPlan(std::nullopt); }, this);
    m_review->setObjectName("qv-clean-review-sheet");
    m_review->actionButton()->setObjectName("qv-clean-confirm");
    m_review->cancelButton()->setObjectName("qv-clean-cancel-removal");
    m_review->setProperty("identity", identity);
    m_review->open();
}

// The pointer is cleared before the message, because that change can lead back into showAlert,
// which must not close a box that is already finishing.
void CleanResultsView::dismissAlert()
{
    m_alert = nullptr;
    m_clean.setErrorMessage(std::nullopt);
}

} // namespace quarnvel
