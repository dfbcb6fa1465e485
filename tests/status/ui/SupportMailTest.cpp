/*
 * Checks the support mail texts, the links built from them and the dialog that sends them. The
 * link tests build a mailto and a Gmail URL from the same report and decode the query again, so
 * they compare what a mail program would show rather than the encoded form. The dialog test
 * replaces the desktop and the clipboard with recording callbacks and holds back the desktop's
 * answer, which lets it look at the state between the click and the reply.
 */
#include "status/ui/SupportMail.h"

#include "support/qt/ViewQueries.h"

#include <QMessageBox>
#include <QPushButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace quarnvel {
namespace {

QString lines(int count, int width)
{
    QStringList all;
    for (int i = 0; i < count; ++i)
        all << QStringLiteral("line %1 ").arg(i) + QString(width, u'x');
    return all.join(u'\n');
}

QString body(const QUrl &url, const char *item)
{
    // Full decoding turns %2B, %26 and the like back into characters, so the result can be
    // compared with the plain report.
    return QUrlQuery(url).queryItemValue(QString::fromLatin1(item), QUrl::FullyDecoded);
}

TEST(SupportMail, ShortReportsStayWholeAndLongOnesLoseTheirEnd)
{
    const QString shortReport = lines(10, 5);
    EXPECT_EQ(body(SupportMail::url(shortReport, "1.0"), "body"), SupportMail::header() + shortReport);

    // 400 lines of 37 to 39 characters plus the newlines come to 15889 characters before encoding,
    // enough to force shortening in both kinds of link.
    const QString longReport = lines(400, 30);
    for (const QUrl &url : {SupportMail::url(longReport, "1.0"), SupportMail::gmailURL(longReport, "1.0")}) {
        const QString text = url.toString(QUrl::FullyEncoded);
        // The limit counts the encoded link, where a newline takes three characters (%0A), not the
        // length of the report.
        EXPECT_LE(text.size(), SupportMail::linkLimit) << text.left(40).toStdString();
        const QString shortened = body(url, "body");
        // The ellipsis stands on a line of its own, so the cut falls between lines and the header
        // and first line survive.
        EXPECT_TRUE(shortened.endsWith(QStringLiteral("\n\u2026")));
        EXPECT_TRUE(shortened.startsWith(SupportMail::header() + QStringLiteral("line 0 ")));
    }

    // A report without a newline has no line end to cut at: it stays whole even though its link
    // exceeds linkLimit.
    const QString oneLine(9000, u'y');
    EXPECT_GT(SupportMail::url(oneLine, "1.0").toString(QUrl::FullyEncoded).size(), SupportMail::linkLimit);
    EXPECT_EQ(body(SupportMail::url(oneLine, "1.0"), "body"), SupportMail::header() + oneLine);
}

TEST(SupportMail, QueryCharactersOfTheReportCannotChangeTheLink)
{
    // Holds characters that separate or end parts of a URL, a literal "%20" that must not come
    // back as a blank, and a non-ASCII letter. The version "2+1" puts a plus sign into the subject
    // too.
    const QString report = QStringLiteral("a+b & c=d?e#f%20 \u00e9");
    for (const QUrl &url : {SupportMail::url(report, "2+1"), SupportMail::gmailURL(report, "2+1")}) {
        const QString encoded = url.toString(QUrl::FullyEncoded);
        EXPECT_FALSE(encoded.contains(u'+')) << encoded.toStdString(); // web mail reads a bare "+" as a blank
        EXPECT_EQ(body(url, "body"), SupportMail::header() + report);
    }
    const QUrlQuery gmail(SupportMail::gmailURL(report, "2+1"));
    EXPECT_EQ(gmail.queryItemValue("view"), "cm");
    EXPECT_EQ(gmail.queryItemValue("to", QUrl::FullyDecoded), SupportMail::supportAddress);
    EXPECT_EQ(gmail.queryItemValue("su", QUrl::FullyDecoded), "Quarnvel 2+1: problem report");
    EXPECT_EQ(SupportMail::url(report, "1").scheme(), "mailto");
    EXPECT_EQ(SupportMail::url(report, "1").path(), SupportMail::supportAddress);
}

TEST(SupportMail, TextsWithoutAReport)
{
    EXPECT_EQ(SupportMail::subject({}), "Quarnvel : problem report");
    EXPECT_EQ(SupportMail::body(QString()), SupportMail::prompt());
    EXPECT_EQ(SupportMail::body(std::nullopt), SupportMail::prompt());
    EXPECT_EQ(body(SupportMail::url(std::nullopt, "1"), "body"), SupportMail::prompt());
    EXPECT_TRUE(SupportMail::header().contains(QStringLiteral("\u2014 Computer details from Quarnvel Diagnostics.")));
    // The same report that a link shortens stays complete here, since plain text for copying has
    // no length limit.
    const QString longReport = lines(400, 30);
    EXPECT_EQ(SupportMail::plainText(longReport, "1.0"),
        QStringLiteral("To: ") + SupportMail::supportAddress + "\nSubject: Quarnvel 1.0: problem report\n\n"
            + SupportMail::header() + longReport);
}

// The desktop answers after the dialog closed (xdg-open exits 3 with no mail client): the user
// hears so and may copy the report instead.
TEST(SupportMail, AMailProgramThatWillNotOpenIsToldAndOffersTheCopy)
{
    std::vector<QUrl> opened;
    std::vector<QString> copied;
    // Keeps the dialog's callback so that the test decides when the desktop replies and with what
    // result.
    std::function<void(bool)> answer;
    const SupportMail::Services services {.openUrl =
                                              [&](const QUrl &url, std::function<void(bool)> answered) {
                                                  opened.push_back(url);
                                                  answer = std::move(answered);
                                              },
        .copyText = [&](const QString &text) { copied.push_back(text); }};
    QWidget window;
    // An ASSERT inside a lambda leaves only the lambda, so each call is wrapped in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well. Every call opens a new dialog, because a
    // choice closes the old one.
    const auto choose = [&](const char *button) {
        auto *mail = new SupportMail(QStringLiteral("report"), "1.0", services, &window);
        mail->show();
        ASSERT_TRUE(test::clickWhenEnabled(test::only<QPushButton>(*mail, QString::fromLatin1(button))));
    };
    // Searches anew on each call, since the box appears only after a failed answer. It hangs below
    // the window, not below the dialog, which is gone by then.
    const auto told = [&] { return window.findChild<QMessageBox *>("qv-support-no-mail-app"); };
    ASSERT_NO_FATAL_FAILURE(choose("qv-support-cancel"));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(copied.empty());

    ASSERT_NO_FATAL_FAILURE(choose("qv-support-mailapp"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.back().scheme(), "mailto");
    EXPECT_FALSE(window.findChild<SupportMail *>()); // closed while the desktop looks for a mail app
    // Taking the callback out empties the variable, so a later step cannot reuse an old answer by
    // mistake.
    std::exchange(answer, nullptr)(true);
    test::settleViews();
    EXPECT_FALSE(told());
    EXPECT_TRUE(copied.empty());

    ASSERT_NO_FATAL_FAILURE(choose("qv-support-mailapp"));
    std::exchange(answer, nullptr)(false);
    test::settleViews();
    QMessageBox *box = told();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "No mail app could open this");
    EXPECT_TRUE(copied.empty()); // nothing is copied unasked
    ASSERT_TRUE(test::clickWhenEnabled(test::only<QPushButton>(*box, "qv-support-no-mail-app-copy")));
    ASSERT_EQ(copied.size(), 1u);
    // The copy is the full plain text with address and subject, not just the report.
    EXPECT_EQ(copied.back(), SupportMail::plainText(QStringLiteral("report"), "1.0"));
    EXPECT_TRUE(window.findChild<QMessageBox *>("qv-support-copied"));

    ASSERT_NO_FATAL_FAILURE(choose("qv-support-gmail"));
    EXPECT_EQ(opened.back().host(), "mail.google.com");
    std::exchange(answer, nullptr)(false);
    test::settleViews();
    EXPECT_EQ(copied.size(), 1u); // web mail's answer is not checked
}

} // namespace
} // namespace quarnvel
