#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace quarnvel {

class DiagnosticsController;

// The problem-report mail: shows the report and opens a message to support in web mail
// or the mail program, or copies it. Nothing is sent from here.
class SupportMail : public QDialog {
    Q_OBJECT

public:
    // The one place of the support address and the web-mail compose page.
    static constexpr const char *supportAddress = "support@quarnvel.app";
    static constexpr const char *composeBase = "https://mail.google.com/mail/";
    static constexpr int linkLimit = 7000;

    struct Services {
        // Opens a link with the desktop's handler; answers once whether one took it.
        std::function<void(const QUrl &, std::function<void(bool opened)>)> openUrl;
        std::function<void(const QString &)> copyText;
        [[nodiscard]] static Services production();
    };
    using LinkBuilder = std::function<std::optional<QUrl>(const QString &body)>;

    SupportMail(std::optional<QString> report, QString version, Services services, QWidget *parent = nullptr);

    // Prepares the report, then opens the dialog over parent.
    static void reportProblem(
        DiagnosticsController &diagnostics, const QString &version, QWidget *parent, Services services);

    [[nodiscard]] static QString subject(const QString &version);
    [[nodiscard]] static QString prompt();
    [[nodiscard]] static QString header();
    [[nodiscard]] static QString body(const std::optional<QString> &report);
    [[nodiscard]] static std::optional<QUrl> fitted(const std::optional<QString> &report, const LinkBuilder &build);
    [[nodiscard]] static QUrl url(const std::optional<QString> &report, const QString &version);
    [[nodiscard]] static QUrl gmailURL(const std::optional<QString> &report, const QString &version);
    [[nodiscard]] static QString plainText(const std::optional<QString> &report, const QString &version);

private:
    void openGmail();
    void openMailApp();
    void copy();
    // Says that no mail app took the message and offers the copy instead.
    static void tellNoMailApp(const QString &text, const Services &services, QWidget *parent);
    static void copyTold(const QString &text, const Services &services, QWidget *parent);

    std::optional<QString> m_report;
    QString m_version;
    Services m_services;
};

} // namespace quarnvel
