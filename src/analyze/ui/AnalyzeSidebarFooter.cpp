/*
 * Shows the status parts below the sidebar's rows without moving a control from under the pointer
 * or dropping the keyboard's focus. Controller signals, the pointer leaving and the footer hiding
 * all run refresh, which writes the texts, holds back parts that would shift a control, shows what
 * comes, lets keepFocus move the focus, and only then hides and disables. Hiding a focused control
 * first would let Qt pick the next one itself. keepFocus can park the focus on the footer, with
 * m_awaited and m_held naming the controls it waits for until a later refresh.
 */
#include "analyze/ui/AnalyzeSidebarFooter.h"

#include "analyze/controller/AnalyzeController.h"
#include "analyze/ui/AnalyzeSidebar.h"
#include "analyze/ui/AnalyzeViewStyle.h"
#include "foundation/FriendlyMessage.h"
#include "foundation/qt/ShownText.h"
#include "ui/QVBusyBar.h"
#include "ui/QVStyle.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace quarnvel {

namespace {

QLabel *note(QVBoxLayout &layout, int size = 11)
{
    auto *line = new QLabel;
    line->setFont(QVStyle::systemFont(size));
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, AnalyzeViewStyle::secondary());
    line->setPalette(palette);
    // Wrapping makes the height depend on the width, which refresh allows for when it sets the
    // minimum height.
    line->setWordWrap(true);
    layout.addWidget(line);
    return line;
}

QPushButton *link(QVBoxLayout &layout, const QString &text, const QString &identifier)
{
    auto *button = new QPushButton(text);
    button->setObjectName(identifier);
    button->setFont(QVStyle::systemFont(11));
    button->setCursor(Qt::PointingHandCursor);
    // The disabled colour is seen on Stop sizing, which stays in place but unusable while a stop
    // is under way.
    button->setStyleSheet(QStringLiteral("QPushButton { color: rgb(164,166,168); background: transparent; border: none;"
                                         " text-align: left; padding: 0; text-decoration: underline; }"
                                         "QPushButton:disabled { color: rgba(164,166,168,110); }"));
    layout.addWidget(button, 0, Qt::AlignLeft);
    return button;
}

} // namespace

AnalyzeSidebarFooter::AnalyzeSidebarFooter(AnalyzeController &analyze, int width, QWidget *parent)
    : QWidget(parent)
    , m_analyze(analyze)
    , m_width(width)
    , m_layout(new QVBoxLayout(this))
    , m_busy(busyBar({64, 4}))
{
    setObjectName(QStringLiteral("qv-analyze-footer"));
    m_layout->setContentsMargins(8, 8, 8, 0);
    m_layout->setSpacing(6);

    m_busy->setObjectName(QStringLiteral("qv-analyze-busy"));
    // The parts are added from top to bottom, and the list in refresh has the same order, on which
    // its test for a control above depends. A new part needs the same place in both.
    m_layout->addWidget(m_busy, 0, Qt::AlignLeft);
    m_sizing = note(*m_layout);
    m_stopSizing = link(*m_layout, tr("Stop sizing"), QStringLiteral("qv-analyze-stop-sizing"));
    connect(m_stopSizing, &QPushButton::clicked, this, [this] { m_analyze.cancel(); });
    m_skipped = link(*m_layout, tr("Some folders skipped \u00b7 Details"), QStringLiteral("qv-analyze-skipped"));
    connect(m_skipped, &QPushButton::clicked, this, [this] { m_analyze.setShowingIssues(true); });
    m_scanLonger = link(*m_layout, tr("Scan longer"), QStringLiteral("qv-analyze-scan-longer"));
    m_scanLonger->setToolTip(tr("Measure this view again for up to 3 minutes. You can stop at any time."));
    connect(m_scanLonger, &QPushButton::clicked, this, [this] { m_analyze.scanLonger(); });
    m_outcome = note(*m_layout);
    m_outcome->setObjectName(QStringLiteral("qv-analyze-outcome"));
    // The hint is not among the parts refresh shows and hides, so it stays at the bottom.
    m_hint = note(*m_layout, 12);
    m_hint->setText(tr("Right-click an item to preview, open, see its properties or move it. Space previews the selected item."));

    for (auto changed : {&AnalyzeController::preparingChanged, &AnalyzeController::movingChanged,
             &AnalyzeController::refinementQueuedChanged, &AnalyzeController::refiningChanged,
             &AnalyzeController::stoppingRefinementChanged, &AnalyzeController::refinementMessageChanged,
             &AnalyzeController::resultChanged, &AnalyzeController::largestResultChanged,
             &AnalyzeController::modeChanged, &AnalyzeController::scanningChanged,
             &AnalyzeController::usedLongerBudgetChanged, &AnalyzeController::lastReceiptChanged})
        connect(&analyze, changed, this, &AnalyzeSidebarFooter::refresh);
    refresh();
}

void AnalyzeSidebarFooter::refresh()
{
    // A longer scan over the saved map has no progress view of its own, so it reads as sizing here.
    const bool longerOverMap = m_analyze.scanning() && m_analyze.usedLongerBudget() && !m_analyze.entries().empty();
    const bool sizing = m_analyze.refinementQueued() || m_analyze.refining() || longerOverMap;
    const std::optional<std::string> &message = m_analyze.refinementMessage();
    // Queued goes before stopping, and stopping before the plain text. With neither sizing nor a
    // message the old text stays, but the label is hidden below.
    if (sizing) {
        m_sizing->setText(m_analyze.refinementQueued() ? tr("More sizing queued")
                : m_analyze.stoppingRefinement()       ? tr("Stopping\u2026")
                                                       : tr("Sizing more folders\u2026"));
        m_sizing->setToolTip(QString());
    } else if (message) {
        m_sizing->setText(QString::fromStdString(FriendlyMessage::text(*message, FriendlyMessage::Context::action)));
        m_sizing->setToolTip(plainToolTip(QString::fromStdString(*message)));
    }
    const std::optional<AnalyzeCoverage> coverage = m_analyze.coverage();
    const std::optional<AnalyzeTrashReceipt> &receipt = m_analyze.lastReceipt();
    if (receipt)
        m_outcome->setText(AnalyzeSidebar::outcomeText(*receipt));

    // While stopping, the link is still shown, as sizing holds, but disabled.
    const bool stops = sizing && !m_analyze.stoppingRefinement();
    // Offered when nothing runs, the longer budget is unused and the coverage says a limit was
    // reached; without coverage there is no offer.
    const bool offersLonger
        = !m_analyze.isBusy() && !m_analyze.usedLongerBudget() && coverage && coverage->limitReached;
    const std::pair<QWidget *, bool> wanted[]
        = {{m_busy, m_analyze.preparing() || m_analyze.moving()}, {m_sizing, sizing || message}, {m_stopSizing, sizing},
            {m_skipped, !m_analyze.issues().empty()}, {m_scanLonger, offersLonger}, {m_outcome, receipt.has_value()}};
    // Only these can be clicked, so only their places are guarded; the notes and the busy bar may
    // move.
    const QList<QWidget *> controls {m_stopSizing, m_skipped, m_scanLonger};
    // The footer grows upward from the sidebar's bottom, so a part that comes moves every part
    // above it: while the pointer is over the footer, one that would move a control waits.
    // The footer may also have grown under a pointer at rest, which tells no widget it entered.
    const bool frozen = m_pointerInside || (isVisible() && rect().contains(mapFromGlobal(QCursor::pos())));
    std::vector<std::pair<QWidget *, bool>> shown;
    QList<QWidget *> coming;
    // Set once a control that will be shown has been passed, going down. With Stop sizing shown
    // and the pointer over the footer, a new skipped link waits, as it would lift Stop sizing; the
    // busy bar comes at once, since no control is above it.
    bool controlAbove = false;
    for (const auto &[widget, visible] : wanted) {
        // A part hidden with its space kept moves nothing when it returns, so it need not wait.
        const bool keepsPlace = widget->isHidden() && widget->sizePolicy().retainSizeWhenHidden();
        const bool waits = visible && widget->isHidden() && frozen && !keepsPlace && controlAbove;
        if (waits)
            coming << widget;
        shown.emplace_back(widget, visible && !waits);
        controlAbove = controlAbove || (visible && !waits && controls.contains(widget));
    }
    // What comes is shown before focus moves onto it, and what goes hides after.
    for (const auto &[widget, visible] : shown) {
        if (visible)
            widget->setVisible(true);
    }
    // Enabled before keepFocus, because a disabled widget takes no focus; disabling comes after it
    // for the same reason as hiding.
    if (stops)
        m_stopSizing->setEnabled(true);
    QList<QWidget *> staying;
    // The controls that can hold focus now, from top to bottom; keepFocus falls back on the first.
    for (const auto &[control, usable] : {std::pair<QWidget *, bool>(m_stopSizing, stops),
             std::pair<QWidget *, bool>(m_skipped, !m_analyze.issues().empty()),
             std::pair<QWidget *, bool>(m_scanLonger, offersLonger)}) {
        if (usable && !coming.contains(control))
            staying << control;
    }
    keepFocus(staying, coming);
    for (const auto &[widget, visible] : shown) {
        if (visible)
            continue;
        // Under the pointer a part that goes keeps its space until the pointer leaves.
        if (!widget->isHidden() || !frozen) {
            // A part hidden earlier keeps its policy while frozen, since giving it space now would
            // push the others. Once the pointer is gone this runs for each hidden part and closes
            // the gaps.
            QSizePolicy policy = widget->sizePolicy();
            policy.setRetainSizeWhenHidden(frozen);
            widget->setSizePolicy(policy);
        }
        widget->setVisible(false);
    }
    if (!stops)
        m_stopSizing->setEnabled(false);

    // Wrapped lines keep the height they need at the sidebar's width; the list gives way.
    setMinimumHeight(std::max(m_layout->totalHeightForWidth(m_width), m_layout->totalMinimumSize().height()));
}

void AnalyzeSidebarFooter::keepFocus(const QList<QWidget *> &staying, const QList<QWidget *> &coming)
{
    // A hidden page (another page shown, the window going) moves no focus.
    if (!isVisible())
        return;
    // Focus outside the footer, or on a control that stays usable, is left alone.
    QWidget *focused = QApplication::focusWidget();
    if (!focused || (focused != this && !isAncestorOf(focused)) || staying.contains(focused))
        return;
    // Stop sizing and Scan longer take each other's place, and a control that goes and comes
    // back takes focus back; while the work that brings one is under way, the footer waits
    // for it.
    QWidget *partner = focused == m_stopSizing ? m_scanLonger : focused == m_scanLonger ? m_stopSizing : nullptr;
    // With focus on the footer, the awaited control is tried before the one that last had focus.
    // On a control, only its partner is tried; the skipped link has none, so it never waits.
    const QList<QWidget *> wanted = focused == this ? QList<QWidget *> {m_awaited, m_held} : QList<QWidget *> {partner};
    QWidget *next = nullptr;
    for (QWidget *control : wanted)
        next = !next && control && staying.contains(control) ? control : next;
    const bool comes = std::ranges::any_of(wanted, [&](QWidget *control) { return control && coming.contains(control); });
    // For example, Stop sizing is pressed and becomes unusable while the controller is busy: Scan
    // longer is not offered yet, so the footer takes the focus. A later refresh gives it to Scan
    // longer if that is offered, or back to Stop sizing if that is usable again.
    const bool waits = !next && (focused == this ? m_awaited || m_held : partner != nullptr)
        && (m_analyze.isBusy() || comes);
    // value(0) is null on an empty list; then no control is given focus and the remembered ones
    // are dropped.
    if (!next && !waits)
        next = staying.value(0);
    if (next || !waits)
        m_awaited = m_held = nullptr;
    if (next) {
        // The footer accepts focus only while it holds it for a control; otherwise it would be an
        // extra Tab stop.
        setFocusPolicy(Qt::NoFocus);
        next->setFocus(Qt::TabFocusReason);
    } else if (focused != this) {
        m_awaited = partner;
        m_held = focused;
        // Held by the footer, Tab goes on from here.
        setFocusPolicy(Qt::TabFocus);
        setFocus(Qt::OtherFocusReason);
    }
}

void AnalyzeSidebarFooter::focusOutEvent(QFocusEvent *event)
{
    // Focus that moves on by Tab or a click ends the footer's turn as a Tab stop; a popup does
    // not, as focus returns when it closes.
    QWidget::focusOutEvent(event);
    // The window losing focus gives it back here.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        setFocusPolicy(Qt::NoFocus);
}

void AnalyzeSidebarFooter::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_pointerInside = true;
}

void AnalyzeSidebarFooter::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // Cleared before refresh, so that waiting parts can come and kept gaps can close.
    m_pointerInside = false;
    refresh();
}

void AnalyzeSidebarFooter::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A footer hidden from under the pointer may get no leave event, so the flag is cleared here
    // too.
    m_pointerInside = false;
    refresh();
}

} // namespace quarnvel
