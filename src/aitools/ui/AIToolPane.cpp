/*
 * Lays out the tidy-up page once and afterwards only adjusts it to what the controller holds.
 * Buttons call the controller, its changed signal leads to showState(), and that sets visibility,
 * texts and enabled states anew from the controller's result, receipts, plan and error. Cleaning
 * runs through a pending plan: the review button asks for one, showSheets() opens a confirmation
 * when it appears, and the confirmed plan goes back to the controller. The page's own state is
 * little more than whether the chat-age panel is open and which sheets are up.
 */
#include "aitools/ui/AIToolPane.h"

#include "aitools/controller/AIToolController.h"
#include "aitools/ui/AIToolConfirmation.h"
#include "aitools/ui/AIToolItemsDelegate.h"
#include "aitools/ui/AIToolItemsModel.h"
#include "aitools/ui/AIToolReceiptList.h"
#include "aitools/ui/AIToolRetentionPanel.h"
#include "foundation/FriendlyMessage.h"
#include "foundation/Plural.h"
#include "foundation/qt/ShownText.h"
#include "ui/QVBackButton.h"
#include "ui/QVBusyBar.h"
#include "ui/QVCardList.h"
#include "ui/QVFonts.h"
#include "ui/QVImages.h"
#include "ui/QVPrimaryButton.h"
#include "ui/QVSecondaryButton.h"
#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quarnvel {

namespace {

using Phase = AIToolController::Phase;

// The fill is written with its alpha, so a translucent colour keeps its transparency. The radius
// of 14 is half the fixed height of 28 set in makeHeader(), which makes the ends round; change the
// two together.
QString keepChatsStyle(bool open)
{
    const QColor fill = open ? QVStyle::navSelected() : QVStyle::navFill();
    return QStringLiteral(
        "QPushButton { background: %1; color: %2; border: none; border-radius: 14px; padding: 0 12px; }")
        .arg(fill.name(QColor::HexArgb), QVStyle::text().name());
}

} // namespace

// The delegate dereferences m_model and refers to the member m_services, not to the parameter,
// which has been moved from by then. Members are initialized in the order the class declares them,
// so both have to stand before m_delegate there.
AIToolPane::AIToolPane(AIToolController &ai, AIToolPageServices services, std::function<void()> onBack, QWidget *parent)
    : QWidget(parent)
    , m_ai(ai)
    , m_services(std::move(services))
    , m_model(new AIToolItemsModel(ai, this))
    , m_delegate(new AIToolItemsDelegate(ai, *m_model, m_services, this))
{
    setObjectName(QStringLiteral("qv-page-ai"));
    setFont(QVStyle::systemFont(12));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(16);
    column->addWidget(makeHeader(std::move(onBack)));
    m_retention = new AIToolRetentionPanel(ai, this);
    column->addWidget(m_retention);
    column->addWidget(makeProgressRow());
    m_error = plainLabel({}, QVStyle::systemFont(12), QVStyle::warning(), this);
    m_error->setObjectName(QStringLiteral("qv-ai-error"));
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    m_main = new QStackedWidget(this);
    m_empty = emptyState(tr("Clean up after AI tools"),
        tr("Find caches, old versions, chats and finished coding branches (worktrees) left by AI tools. Chats and "
           "coding branches are removed only if you select them."),
        QStringLiteral("qv-ai-empty"));
    m_main->addWidget(m_empty);

    m_resultPage = new QWidget(m_main);
    auto *result = new QVBoxLayout(m_resultPage);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(8);
    m_settingsWarning = plainLabel(tr("Chat settings changed. Scan again before selecting items."),
        QVStyle::systemFont(12), QVStyle::warning(), m_resultPage);
    m_settingsWarning->setObjectName(QStringLiteral("qv-ai-settings-warning"));
    result->addWidget(m_settingsWarning);
    m_noData = emptyState(tr("No AI tool data found"), tr("Chats are kept unless you choose an age in Keep chats."),
        QStringLiteral("qv-ai-no-data"));
    result->addWidget(m_noData, 1);
    m_list = new QVCardList(QStringLiteral("qv-ai-items"), m_model, m_delegate, m_resultPage);
    m_list->setMouseTracking(true);
    // Pressing Return on a row arrives here as activated and reveals an item or opens the skipped
    // items.
    connect(m_list, &QAbstractItemView::activated, m_delegate, &AIToolItemsDelegate::activateRow);
    result->addWidget(m_list, 1);
    m_main->addWidget(m_resultPage);

    m_receipts = new AIToolReceiptList(m_services.reveal, m_services.home, true, 12, m_main);
    m_receipts->setObjectName(QStringLiteral("qv-ai-receipts"));
    m_main->addWidget(m_receipts);
    // A blank page for the time when work is running and there is neither a result nor a receipt
    // to show.
    m_nothing = new QWidget(m_main);
    m_main->addWidget(m_nothing);
    column->addWidget(m_main, 1);
    column->addWidget(makeFooter());

    // Comes last because showState() touches the widgets made above. The signal reports later
    // changes only, so the first fill needs its own call.
    connect(&m_ai, &AIToolController::changed, this, &AIToolPane::showState);
    showState();
}

QWidget *AIToolPane::makeHeader(std::function<void()> onBack)
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_back = new QVBackButton(header);
    m_back->setObjectName(QStringLiteral("qv-ai-back"));
    m_back->setAccessibleName(tr("Back"));
    // onBack is called without a test, so it must hold a function.
    connect(m_back, &QAbstractButton::clicked, this, [onBack = std::move(onBack)] { onBack(); });
    row->addWidget(m_back);
    QLabel *title = plainLabel(tr("AI Tidy-Up"), QVFonts::display(28, QFont::Medium), QVStyle::text(), header);
    title->setAccessibleName(tr("AI Tidy-Up"));
    row->addWidget(title);
    m_keepChats = new QPushButton(tr("Keep chats"), header);
    m_keepChats->setObjectName(QStringLiteral("qv-ai-keep-chats"));
    m_keepChats->setFixedHeight(28);
    m_keepChats->setFont(QVStyle::systemFont(12));
    m_keepChats->setCursor(Qt::PointingHandCursor);
    // Whether the panel is open is known to the page alone. No signal from the controller follows,
    // so the page has to refresh itself.
    connect(m_keepChats, &QPushButton::clicked, this, [this] {
        m_showRetention = !m_showRetention;
        showState();
    });
    row->addWidget(m_keepChats);
    row->addStretch(1);
    return header;
}

// The row is visible only while the controller is busy, so Stop can be reached just when there is
// something to cancel.
QWidget *AIToolPane::makeProgressRow()
{
    m_progressRow = new QWidget(this);
    m_progressRow->setObjectName(QStringLiteral("qv-ai-progress"));
    auto *row = new QHBoxLayout(m_progressRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(busyBar({60, 6}, m_progressRow));
    m_progressText = plainLabel({}, QVStyle::systemFont(12), QVStyle::text(), m_progressRow);
    m_progressText->setObjectName(QStringLiteral("qv-ai-progress-text"));
    row->addWidget(m_progressText);
    row->addStretch(1);
    auto *stop = new QPushButton(tr("Stop"), m_progressRow);
    stop->setObjectName(QStringLiteral("qv-ai-stop"));
    connect(stop, &QPushButton::clicked, this, [this] { m_ai.cancel(); });
    row->addWidget(stop);
    return m_progressRow;
}

QWidget *AIToolPane::makeFooter()
{
    auto *footer = new QWidget(this);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_footerStatus = plainLabel({}, QVStyle::systemFont(12), QVStyle::secondaryText(), footer);
    m_footerStatus->setObjectName(QStringLiteral("qv-ai-footer-status"));
    row->addWidget(m_footerStatus);
    m_viewResults = new QPushButton(tr("View results"), footer);
    m_viewResults->setObjectName(QStringLiteral("qv-ai-view-results"));
    connect(m_viewResults, &QPushButton::clicked, this, &AIToolPane::showResults);
    row->addWidget(m_viewResults);
    row->addStretch(1);
    // Both scan buttons start the same scan. They get no object name here, because showState()
    // gives it to whichever one is visible.
    m_scan = new QVPrimaryButton(tr("Scan AI tools"), footer);
    connect(m_scan, &QAbstractButton::clicked, this, [this] { m_ai.scan(); });
    row->addWidget(m_scan);
    m_scanAgain = new QVSecondaryButton(tr("Scan again"), footer);
    connect(m_scanAgain, &QAbstractButton::clicked, this, [this] { m_ai.scan(); });
    row->addWidget(m_scanAgain);
    m_review = new QVPrimaryButton(tr("Review cleanup"), footer);
    m_review->setObjectName(QStringLiteral("qv-ai-review"));
    // Does not open the sheet itself: that happens in showSheets() once the controller holds a
    // pending plan.
    connect(m_review, &QAbstractButton::clicked, this, [this] { m_ai.requestCleanup(); });
    row->addWidget(m_review);
    return footer;
}

QWidget *AIToolPane::emptyState(const QString &title, const QString &description, const QString &name)
{
    auto *page = new QWidget(this);
    page->setObjectName(name);
    auto *column = new QVBoxLayout(page);
    column->setSpacing(10);
    column->addStretch(1);
    auto *sparkles = new QLabel(page);
    const qreal scale = devicePixelRatioF();
    QImage drawn = QVImages::shared()
                       .icon(QStringLiteral("sparkles"), QStringLiteral("qv-"))
                       .tinted(QSizeF(40, 40), QVStyle::secondaryText(), scale);
    sparkles->setPixmap(QPixmap::fromImage(std::move(drawn)));
    column->addWidget(sparkles, 0, Qt::AlignHCenter);
    QLabel *heading = plainLabel(title, QVFonts::display(20, QFont::Medium), QVStyle::text(), page);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    QLabel *described = plainLabel(description, QVStyle::systemFont(12), QVStyle::secondaryText(), page);
    described->setAlignment(Qt::AlignCenter);
    described->setWordWrap(true);
    // The minimum height below is worked out for this same width, so the two numbers have to
    // change together.
    described->setFixedWidth(460);
    // The stack around it does not ask wrapped text for its height.
    described->setMinimumHeight(described->heightForWidth(460));
    column->addWidget(described, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// Brings every part of the page in line with the controller. It sets each state outright instead
// of reacting to what changed, so it can be called at any time and repeatedly; the constructor,
// the changed signal, the Keep chats button and showEvent() all rely on that.
void AIToolPane::showState()
{
    const bool busy = m_ai.isBusy();
    const bool planPending = m_ai.pendingPlan().has_value();
    const auto &result = m_ai.result();
    const auto &receipts = m_ai.receipts();
    const std::size_t selected = m_ai.selectedItems().size();

    m_back->setEnabled(!busy);
    // Also locked while a plan waits for an answer, so the button cannot open or close the panel
    // during that time.
    m_keepChats->setEnabled(!busy && !planPending);
    m_keepChats->setStyleSheet(keepChatsStyle(m_showRetention));
    m_retention->setVisible(m_showRetention);
    m_retention->showState();
    m_progressRow->setVisible(busy);
    m_progressText->setText(
        m_ai.phase() == Phase::removing ? tr("Cleaning selected AI data") : QString::fromStdString(m_ai.progress()));
    const auto &error = m_ai.errorMessage();
    m_error->setVisible(error.has_value());
    m_error->setText(
        error ? QString::fromStdString(FriendlyMessage::text(*error, FriendlyMessage::Context::action)) : QString());
    // The label shows the friendlier wording; the message as the controller gave it stays within
    // reach in the tool tip.
    m_error->setToolTip(error ? plainToolTip(QString::fromStdString(*error)) : QString());

    // Read before reload(), because a model reset can send the view back to the top. It is put
    // back further down, where the scroll bar limits it to its current range.
    const int scrolled = m_list->verticalScrollBar() ? m_list->verticalScrollBar()->value() : 0;
    m_model->reload();
    // A result wins over receipts, and receipts win over the empty page. During a first scan there
    // is neither, so the blank page is shown under the progress row instead of the invitation to
    // scan.
    if (result) {
        m_settingsWarning->setVisible(!m_ai.selectionIsCurrent());
        // The notice and the list do not exclude each other: with no items but three issues, the
        // notice stands above a list that has the single line for skipped items. With no issues
        // either, the list has no rows and is hidden.
        m_noData->setVisible(result->items.empty());
        m_list->setVisible(m_model->rowCount() > 0);
        m_list->verticalScrollBar()->setValue(scrolled);
        m_main->setCurrentWidget(m_resultPage);
    } else if (!receipts.empty()) {
        m_receipts->show(receipts);
        m_main->setCurrentWidget(m_receipts);
    } else {
        m_main->setCurrentWidget(busy ? m_nothing : m_empty);
    }

    // Receipts decide the footer even when a result is on the page. Only successful ones are
    // counted, so five receipts with one failure give 4.
    if (!receipts.empty()) {
        const auto cleaned
            = std::ranges::count_if(receipts, [](const AIToolReceipt &receipt) { return receipt.succeeded(); });
        m_footerStatus->setText(tr("%1 cleaned").arg(QString::fromStdString(plural(cleaned, "item"))));
    } else {
        m_footerStatus->setText(tr("%1 selected · %2")
                                    .arg(selected)
                                    .arg(m_services.formatBytes(std::max<std::int64_t>(m_ai.selectedBytes(), 0))));
    }
    m_viewResults->setVisible(!receipts.empty());
    // "Scan AI tools" and "Scan again" share their name; only the one shown carries it.
    m_scan->setVisible(!result);
    m_scanAgain->setVisible(result.has_value());
    m_scan->setObjectName(result ? QString() : QStringLiteral("qv-ai-scan"));
    m_scanAgain->setObjectName(result ? QStringLiteral("qv-ai-scan") : QString());
    m_scan->setEnabled(!busy);
    m_scanAgain->setEnabled(!busy);
    m_review->setVisible(result.has_value());
    // Needs an idle controller, a selection that still fits the chat settings, and at least one
    // chosen item.
    m_review->setEnabled(!busy && m_ai.selectionIsCurrent() && selected > 0);
    // reload() leaves the rows alone while the result is the same, so a changed selection or busy
    // state reaches the tick boxes only through this repaint.
    m_list->viewport()->update();
    showSheets();
}

// Matches the open sheets to the controller. A sheet whose plan is gone or replaced is closed
// first; the second step can then open one for the new plan in the same call.
void AIToolPane::showSheets()
{
    const auto &plan = m_ai.pendingPlan();
    if (m_confirmation
        && (!plan || m_confirmation->property("plan").toString() != QString::fromStdString(plan->id.toString()))) {
        // Closed because the plan went: no discard follows.
        AIToolConfirmation *closing = m_confirmation;
        // The member is cleared and the connections to the page are cut before close(), because
        // closing a dialog rejects it. Still connected, that would call discardPlan() and throw
        // away the plan that has just replaced the old one.
        m_confirmation = nullptr;
        closing->disconnect(this);
        closing->close();
        // Deleted later, not at once, since this can run inside a click on one of the sheet's own
        // buttons.
        closing->deleteLater();
    }
    if (plan && !m_confirmation) {
        // The sheet keeps the plan's id only: the plan itself stays with the controller.
        m_confirmation = new AIToolConfirmation(
            *plan,
            [this, id = plan->id] {
                // Compares ids at the moment of the click, so a sheet that has outlived its plan
                // confirms nothing, and neither does a second click once the plan is no longer
                // pending.
                if (const auto &pending = m_ai.pendingPlan(); pending && pending->id == id)
                    m_ai.confirmCleanup(*pending);
            },
            m_services.home, this);
        // This text is what the test at the top compares with at the next refresh. Without it
        // every refresh would close the sheet and open a new one.
        m_confirmation->setProperty("plan", QString::fromStdString(plan->id.toString()));
        // Cancel, Escape and closing the window all end here. The sheet is only hidden by then;
        // the next call that finds its plan gone deletes it.
        connect(m_confirmation, &QDialog::rejected, this, [this] { m_ai.discardPlan(); });
        // open() returns at once and blocks just the parent window, so the controller's signals
        // keep reaching the page while the sheet is up.
        m_confirmation->open();
    }
    // Keeps an open results sheet up to date when receipts are added or replaced.
    if (m_results)
        m_resultsList->show(m_ai.receipts());
}

// Allows one results sheet at a time; another call while it is open does nothing. The sheet
// deletes itself when it is closed, by Done as well, and the tests of m_results count on it
// reading null after that.
void AIToolPane::showResults()
{
    if (m_results)
        return;
    auto *sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("qv-ai-results"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QVBoxLayout *column = sheetColumn(sheet, 640, 24, 16);
    sheet->setFixedHeight(440);
    fillWithBackgroundBase(sheet);
    auto *header = new QHBoxLayout;
    header->addWidget(sheetHeading(tr("AI Tidy-Up results"), sheet));
    header->addStretch(1);
    auto *done = new QPushButton(tr("Done"), sheet);
    done->setObjectName(QStringLiteral("qv-ai-results-done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, sheet, &QDialog::accept);
    header->addWidget(done);
    column->addLayout(header);
    m_resultsList = new AIToolReceiptList(m_services.reveal, m_services.home, false, 16, sheet);
    column->addWidget(m_resultsList, 1);
    m_results = sheet;
    m_resultsList->show(m_ai.receipts());
    sheet->open();
}

void AIToolPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each visit starts with the chat-age panel closed, as a page built anew would.
    m_showRetention = false;
    // Refreshes after the flag is cleared, so the panel is hidden and the page catches up with the
    // controller.
    showState();
}

// The confirmation comes first if both sheets exist; without either, the result is null.
QDialog *AIToolPane::openSheet() const
{
    if (m_confirmation)
        return m_confirmation;
    return m_results;
}

} // namespace quarnvel
