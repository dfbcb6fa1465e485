/*
 * Builds a problem report as a mail link or as plain text, and runs the dialog that offers both.
 * reportProblem() waits for the diagnostics and then opens the dialog; its buttons close it first
 * and then hand a link to openUrl or the text to copyText. Both kinds of link go through fitted(),
 * which shortens the report until the link is short enough. If the desktop reports that the mail
 * link was not opened, an alert offers the copy instead, which ends in the same copyTold() as the
 * Copy button.
 */
#include "status/ui/SupportMail.h"

#include "platform/PercentEncoding.h"
#include "status/controller/DiagnosticsController.h"
#include "ui/DesktopFolder.h"
#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarnvel {

namespace {

// Every name and value goes through this one encoder: only unreserved characters stay, so
// "+", "&" and "=" of a report can never change the query.
QString encoded(const QString &value)
{
    return QString::fromStdString(percentEncoded(value.toStdString(), "-._~"));
}

// Joins the items to start as a query, the first after "?" and later ones after "&": items a = 1
// and b = 2 give "start?a=1&b=2". Returns nothing if Qt does not accept the result as a URL.
std::optional<QUrl> link(const QString &start, const std::vector<std::pair<QString, QString>> &items)
{
    QString text = start;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? u'?' : u'&') + encoded(items[i].first) + u'=' + encoded(items[i].second);
    // The text is already percent-encoded, so it is parsed as such; handing it over as plain text
    // could change the escapes.
    QUrl url = QUrl::fromEncoded(text.toLatin1(), QUrl::StrictMode);
    return url.isValid() ? std::optional(url) : std::nullopt;
}

} // namespace

SupportMail::Services SupportMail::Services::production()
{
    // Answered from xdg-open's exit: a desktop without a mail client is known only from that.
    return {.openUrl = FileManagerAccess::opener(QStringLiteral("xdg-open")),
        .copyText = [](const QString &text) { QGuiApplication::clipboard()->setText(text); }};
}

QString SupportMail::subject(const QString &version)
{
    return QStringLiteral("Quarnvel ") + version + QStringLiteral(": problem report");
}

QString SupportMail::prompt()
{
    return QStringLiteral("What happened?\n\n\nWhat were you doing just before?\n\n\n");
}

// The questions come first, so the user writes above the computer details.
QString SupportMail::header()
{
    return prompt()
        + QStringLiteral("\u2014 Computer details from Quarnvel Diagnostics. Nothing else is included; remove "
                         "anything you'd rather not share. \u2014\n");
}

// A missing and an empty report are treated alike: only the questions remain, without a line
// announcing details that do not follow.
QString SupportMail::body(const std::optional<QString> &report)
{
    return report && !report->isEmpty() ? header() + *report : prompt();
}

// Tries the whole report first, then drops lines from its end and rebuilds the link each time. A
// builder that returns nothing ends the search, and the caller supplies its own fallback.
std::optional<QUrl> SupportMail::fitted(const std::optional<QString> &report, const LinkBuilder &build)
{
    if (!report || report->isEmpty())
        return build(prompt());
    QStringList lines = report->split(u'\n');
    std::optional<QUrl> url = build(header() + *report);
    // The encoded length counts, not that of the text: a line break takes three characters as %0A.
    // Dropping stops when one line is left, whatever its length.
    while (url && url->toString(QUrl::FullyEncoded).size() > linkLimit && lines.size() >= 2) {
        lines.removeLast();
        // The ellipsis on a line of its own shows the reader that the report was cut.
        url = build(header() + lines.join(u'\n') + QStringLiteral("\n\u2026"));
    }
    return url;
}

QUrl SupportMail::url(const std::optional<QString> &report, const QString &version)
{
    const QString start = QStringLiteral("mailto:") + supportAddress;
    const auto url = fitted(report, [&](const QString &body) {
        return link(start, {{QStringLiteral("subject"), subject(version)}, {QStringLiteral("body"), body}});
    });
    // If no link could be built, a bare message to the support address still opens.
    return url.value_or(QUrl(start));
}

QUrl SupportMail::gmailURL(const std::optional<QString> &report, const QString &version)
{
    const QString base = QString::fromLatin1(composeBase);
    const auto url = fitted(report, [&](const QString &body) -> std::optional<QUrl> {
        if (!QUrl(base, QUrl::StrictMode).isValid())
            return std::nullopt;
        return link(base,
            {{QStringLiteral("view"), QStringLiteral("cm")}, {QStringLiteral("fs"), QStringLiteral("1")},
                {QStringLiteral("to"), supportAddress}, {QStringLiteral("su"), subject(version)},
                {QStringLiteral("body"), body}});
    });
    return url.value_or(QUrl(base + QStringLiteral("?view=cm&to=") + supportAddress));
}

// Text for the clipboard has no link limit, so it carries the report uncut.
QString SupportMail::plainText(const std::optional<QString> &report, const QString &version)
{
    return QStringLiteral("To: ") + supportAddress + QStringLiteral("\nSubject: ") + subject(version)
        + QStringLiteral("\n\n") + body(report);
}

SupportMail::SupportMail(std::optional<QString> report, QString version, Services services, QWidget *parent)
    : QDialog(parent)
    , m_report(std::move(report))
    , m_version(std::move(version))
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("qv-support-mail"));
    setWindowTitle(tr("Report a problem"));
    // The dialog deletes itself once closed, so whatever outlives it must hold copies and not
    // this.
    setAttribute(Qt::WA_DeleteOnClose);
    QVBoxLayout *column = sheetColumn(this, 600, 20, 12);

    auto *title = new QLabel(tr("Report a problem"), this);
    title->setFont(QVStyle::systemFont(13, QFont::Bold));
    column->addWidget(title);
    auto *message = new QLabel(tr("Quarnvel writes an email to %1 with the computer details below. Nothing is "
                                               "sent until you press Send in your email.")
                                                .arg(QString::fromLatin1(supportAddress)),
        this);
    message->setWordWrap(true);
    column->addWidget(message);

    auto *view = new QPlainTextEdit(this);
    view->setObjectName(QStringLiteral("qv-support-report"));
    view->setReadOnly(true);
    // The 12 added each way matches the document margin of 6 on both sides, set below.
    view->setFixedSize(420 + 12, 160 + 12);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(10);
    view->setFont(mono);
    view->document()->setDocumentMargin(6);
    view->setPlainText(m_report && !m_report->isEmpty()
            ? *m_report
            : tr("The computer details couldn't be read. Describe the problem in your email."));
    column->addWidget(view, 0, Qt::AlignHCenter);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const auto button = [&](const QString &text, const char *name, void (SupportMail::*action)()) {
        auto *push = new QPushButton(text, this);
        push->setObjectName(QString::fromLatin1(name));
        // Push buttons in a dialog are auto-default otherwise, and Enter would press whichever has
        // the focus. This way Enter goes to the one button made default below.
        push->setAutoDefault(false);
        connect(push, &QPushButton::clicked, this, [this, action] {
            // Closing only schedules the deletion for the event loop, so this is still valid for
            // the action that follows.
            accept();
            // Cancel passes no action and only closes.
            if (action)
                (this->*action)();
        });
        buttons->addWidget(push);
        return push;
    };
    button(tr("Cancel"), "qv-support-cancel", nullptr);
    button(tr("Copy"), "qv-support-copy", &SupportMail::copy);
    button(tr("Open in Mail App"), "qv-support-mailapp", &SupportMail::openMailApp);
    button(tr("Open in Gmail"), "qv-support-gmail", &SupportMail::openGmail)->setDefault(true);
    column->addLayout(buttons);
}

void SupportMail::openGmail()
{
    // As with any link, what the browser does is its own.
    m_services.openUrl(gmailURL(m_report, m_version), [](bool) {});
}

void SupportMail::openMailApp()
{
    // The dialog is gone by the time the desktop answers; its parent stays.
    m_services.openUrl(url(m_report, m_version),
        [text = plainText(m_report, m_version), services = m_services, parent = QPointer(parentWidget())](bool opened) {
            // If the parent was destroyed in the meantime, the QPointer reads as null and the
            // alert gets no parent instead of a dangling one.
            if (!opened)
                tellNoMailApp(text, services, parent);
        });
}

void SupportMail::copy()
{
    // The notice belongs to the dialog's parent, as the dialog itself is about to be deleted and
    // would take its children with it.
    copyTold(plainText(m_report, m_version), m_services, parentWidget());
}

void SupportMail::copyTold(const QString &text, const Services &services, QWidget *parent)
{
    services.copyText(text);
    QMessageBox *copied = sheetAlert(
        tr("Copied"), tr("Paste it into a new email to %1.").arg(QString::fromLatin1(supportAddress)), parent);
    copied->setObjectName(QStringLiteral("qv-support-copied"));
    copied->addButton(QMessageBox::Ok);
    // open() returns at once, so the caller goes on while the notice is still showing.
    copied->open();
}

void SupportMail::tellNoMailApp(const QString &text, const Services &services, QWidget *parent)
{
    QMessageBox *box = sheetAlert(tr("No mail app could open this"),
        tr("Copy the report and paste it into a new email to %1.").arg(QString::fromLatin1(supportAddress)), parent);
    box->setObjectName(QStringLiteral("qv-support-no-mail-app"));
    QPushButton *copyButton = box->addButton(tr("Copy Report"), QMessageBox::AcceptRole);
    copyButton->setObjectName(QStringLiteral("qv-support-no-mail-app-copy"));
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(copyButton);
    // The click comes after this method has returned, so text and services are captured as copies,
    // not as the references passed in. With box as the context, the connection ends when the box
    // does.
    connect(copyButton, &QPushButton::clicked, box,
        [text, services, parent = QPointer(parent)] { copyTold(text, services, parent); });
    box->open();
}

void SupportMail::reportProblem(
    DiagnosticsController &diagnostics, const QString &version, QWidget *parent, Services services)
{
    // The callback keeps its own version and services and only a guarded pointer to the parent, so
    // it does not depend on the caller's variables still existing when the report arrives.
    diagnostics.preparedReport([version, parent = QPointer<QWidget>(parent), services = std::move(services)](
                                   std::optional<DiagnosticsReport> report) {
        // Without a report this stays empty and the dialog opens all the same, telling the user
        // that the details couldn't be read.
        std::optional<QString> text;
        if (report)
            text = QString::fromStdString(report->text());
        auto *mail = new SupportMail(std::move(text), version, services, parent);
        mail->open();
    });
}

} // namespace quarnvel
