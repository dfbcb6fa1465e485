/*
 * Lays out a fixed-size sheet around a report held by the controller, and keeps no copy of that
 * report. Buttons call the controller or the supplied actions; the controller answers with its
 * changed signal, and showState then rereads everything and replaces the scrolled content with a
 * freshly built widget. Showing the sheet starts a refresh if there is no report yet, while hiding
 * or destroying it cancels one. Closing is left to the owner: Done and reject both only call
 * onClose.
 */
#include "status/ui/DiagnosticsView.h"

#include "status/controller/DiagnosticsController.h"
#include "ui/QVBusyBar.h"
#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"
#include "ui/ReferenceStyle.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quarnvel {

namespace {

// Plain text keeps markup characters in a label's text literal instead of letting Qt interpret
// them as rich text.
QLabel *secondary(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ReferenceStyle::text());
    label->setPalette(palette);
    return label;
}

QLabel *sectionTitle(const QString &text, QWidget *parent)
{
    QLabel *title = secondary(text, parent);
    title->setFont(QVStyle::systemFont(11, QFont::Medium));
    title->setAccessibleDescription(QStringLiteral("heading"));
    return title;
}

// The sheet's buttons never take Return: the sheet has no default action.
QPushButton *sheetButton(const QString &text, const QString &identifier, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(identifier);
    button->setAutoDefault(false);
    return button;
}

QString qt(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

// The controller is held by reference and used again in the destructor, so it must outlive the
// sheet. onClose and onSettings are called without a check, so both must be set.
DiagnosticsView::DiagnosticsView(DiagnosticsController &diagnostics, Actions actions, QWidget *parent)
    : QDialog(parent)
    , m_diagnostics(diagnostics)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("qv-overlay-diagnostics"));
    QVBoxLayout *column = sheetColumn(this, 720, 24, 16);
    setFixedSize(720, 660);
    fillWithBackgroundBase(this);

    auto *header = new QHBoxLayout;
    QLabel *heading = sheetHeading(tr("Diagnostics"), this);
    heading->setAccessibleDescription(QStringLiteral("heading"));
    header->addWidget(heading);
    header->addStretch(1);
    QPushButton *done = sheetButton(tr("Done"), QStringLiteral("qv-diagnostics-close"), this);
    connect(done, &QPushButton::clicked, this, [this] { m_actions.onClose(); });
    header->addWidget(done);
    column->addLayout(header);

    column->addWidget(
        secondary(tr("A read-only report about your computer and Quarnvel. Include it when you report a problem."), this));

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("qv-diagnostics-error"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    m_scroller = new QScrollArea(this);
    m_scroller->setObjectName(QStringLiteral("qv-diagnostics-report"));
    m_scroller->setAccessibleName(tr("Report"));
    m_scroller->setWidgetResizable(true);
    m_scroller->setFrameShape(QFrame::NoFrame);
    // A bar that is always on reserves its width from the start, so wrapped lines don't reflow
    // when the report grows past the viewport.
    m_scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroller, 1);

    auto *footer = new QHBoxLayout;
    // Created without text, like the copy button; showState supplies the wording that fits the
    // current state.
    m_refresh = sheetButton({}, QStringLiteral("qv-diagnostics-refresh"), this);
    connect(m_refresh, &QPushButton::clicked, &m_diagnostics, &DiagnosticsController::refresh);
    footer->addWidget(m_refresh);
    m_time = secondary({}, this);
    m_time->setObjectName(QStringLiteral("qv-diagnostics-time"));
    m_time->setWordWrap(false);
    footer->addWidget(m_time);
    footer->addStretch(1);
    QPushButton *settings = sheetButton(tr("Settings"), QStringLiteral("qv-diagnostics-openSettings"), this);
    connect(settings, &QPushButton::clicked, this, [this] { m_actions.onSettings(); });
    footer->addWidget(settings);
    m_copy = sheetButton({}, QStringLiteral("qv-diagnostics-copy"), this);
    connect(m_copy, &QPushButton::clicked, &m_diagnostics, &DiagnosticsController::copyDiagnostics);
    footer->addWidget(m_copy);
    m_email = sheetButton(tr("Email Support\u2026"), QStringLiteral("qv-diagnostics-email"), this);
    connect(m_email, &QPushButton::clicked, this,
        [this] { SupportMail::reportProblem(m_diagnostics, m_actions.version, this, m_actions.mail); });
    footer->addWidget(m_email);
    column->addLayout(footer);

    // Both steps come last because showState touches the error label, scroll area, buttons and
    // time label, which must exist by then. The direct call fills the sheet before any signal
    // arrives.
    connect(&m_diagnostics, &DiagnosticsController::changed, this, &DiagnosticsView::showState);
    showState();
}

DiagnosticsView::~DiagnosticsView()
{
    // A hide made by the base class destructor no longer reaches this class's hideEvent, so the
    // refresh is cancelled here too.
    m_diagnostics.cancelRefresh();
}

// Qt calls this for Escape and for a window close. The base version is not called, so the dialog
// stays visible until onClose takes it down.
void DiagnosticsView::reject()
{
    m_actions.onClose();
}

void DiagnosticsView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A report collected earlier is shown again as it is; only the Refresh button replaces it.
    if (!m_diagnostics.report())
        m_diagnostics.refresh();
}

void DiagnosticsView::hideEvent(QHideEvent *event)
{
    m_diagnostics.cancelRefresh();
    QDialog::hideEvent(event);
}

// Derives every changing part from the controller's present state, so it can run at any time and
// in any order of signals. Copy needs a report, whereas mail only waits for a running refresh to
// end and works without one.
void DiagnosticsView::showState()
{
    const bool refreshing = m_diagnostics.isRefreshing();
    const auto &report = m_diagnostics.report();
    m_error->setVisible(m_diagnostics.error().has_value());
    m_error->setText(qt(m_diagnostics.error().value_or("")));
    m_refresh->setText(refreshing ? tr("Refreshing\u2026") : tr("Refresh"));
    m_refresh->setEnabled(!refreshing);
    m_copy->setText(m_diagnostics.copied() ? tr("Copied") : tr("Copy report"));
    m_copy->setEnabled(report.has_value());
    m_email->setEnabled(!refreshing);
    m_time->setVisible(report.has_value());
    if (report) {
        // The collection time is cut to whole seconds and converted to local time; the short
        // locale format then shows only the time of day, without a date.
        const QTime time = QDateTime::fromSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::seconds>(report->collectedAt.time_since_epoch()).count())
                               .time();
        const QString shown = QLocale().toString(time, QLocale::ShortFormat);
        m_time->setText(shown);
        m_time->setAccessibleName(tr("Report collected at %1").arg(shown));
    }
    // The position is read first because setWidget deletes the old content and resets the bar.
    // Setting it back clamps to the new range: 400 becomes 250 if the new report scrolls only that
    // far. Keep no pointers to widgets inside the content, since they die with each call.
    const int scrolled = m_scroller->verticalScrollBar() ? m_scroller->verticalScrollBar()->value() : 0;
    m_scroller->setWidget(reportContent());
    m_scroller->verticalScrollBar()->setValue(scrolled);
}

// Returns a widget without a parent; the scroll area takes ownership in setWidget. Labels and
// buttons are children of that widget, so they are deleted along with it.
QWidget *DiagnosticsView::reportContent()
{
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 4, 0, 4);
    stack->setSpacing(24);
    const auto &report = m_diagnostics.report();
    // The busy row appears only while there is no report. A refresh over an existing report leaves
    // the old rows on screen, and just the Refresh button shows the progress.
    if (!report) {
        if (m_diagnostics.isRefreshing()) {
            auto *row = new QHBoxLayout;
            row->setSpacing(12);
            row->addWidget(busyBar({16, 16}, content));
            row->addWidget(new QLabel(tr("Checking computer and app status\u2026"), content), 1);
            stack->addLayout(row);
        } else {
            stack->addWidget(secondary(tr("Refresh to check computer and app status."), content));
        }
        // The scroll area stretches the content to at least the viewport's height; the trailing
        // stretch takes up the surplus so the text stays at the top.
        stack->addStretch(1);
        return content;
    }
    if (!report->issues.empty()) {
        auto *issues = new QVBoxLayout;
        issues->setSpacing(12);
        issues->addWidget(sectionTitle(tr("THINGS TO CHECK"), content));
        for (const DiagnosticsIssue &issue : report->issues) {
            auto *item = new QVBoxLayout;
            item->setSpacing(8);
            auto *text = new QLabel(qt(issue.text), content);
            // The issue's id becomes part of the object name, so changing an id also changes the
            // name by which this label can be found.
            text->setObjectName(QStringLiteral("qv-diagnostics-issue-") + qt(issue.id));
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            item->addWidget(text);
            if (issue.opensSettings) {
                QPushButton *go = sheetButton(tr("Go to Settings"), QStringLiteral("qv-diagnostics-settings"), content);
                connect(go, &QPushButton::clicked, this, [this] { m_actions.onSettings(); });
                item->addWidget(go, 0, Qt::AlignLeft);
            }
            issues->addLayout(item);
        }
        stack->addLayout(issues);
    }
    for (const DiagnosticsSection &section : report->sections) {
        auto *block = new QVBoxLayout;
        block->setSpacing(12);
        // The section's id doubles as its visible heading and is shown untranslated, so renaming
        // an id changes what the user reads.
        block->addWidget(sectionTitle(qt(section.id), content));
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(16);
        grid->setVerticalSpacing(8);
        // Each section has a grid of its own. The same 150-pixel label column in every grid lines
        // the values up across sections, and column 1 takes the remaining width.
        grid->setColumnMinimumWidth(0, 150);
        grid->setColumnStretch(1, 1);
        int line = 0;
        for (const DiagnosticsRow &row : section.rows) {
            QLabel *label = secondary(qt(row.label), content);
            label->setFixedWidth(150);
            auto *value = new QLabel(qt(row.value), content);
            value->setObjectName(QStringLiteral("qv-diagnostics-value-") + qt(row.id));
            value->setTextFormat(Qt::PlainText);
            value->setWordWrap(true);
            // Values can be selected with the mouse, so a single figure can be copied without the
            // whole report.
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // Top alignment keeps the label beside the first line of a value that wraps. The value
            // gets no horizontal alignment, so it fills its column and wraps at the full width.
            grid->addWidget(label, line, 0, Qt::AlignTop | Qt::AlignLeft);
            grid->addWidget(value, line, 1, Qt::AlignTop);
            ++line;
        }
        block->addLayout(grid);
        stack->addLayout(block);
    }
    stack->addStretch(1);
    return content;
}

} // namespace quarnvel
