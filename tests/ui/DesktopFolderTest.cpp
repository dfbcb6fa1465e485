/*
 * Checks how a path is shown in a file manager: first by a call to the file manager service, then
 * by opening a folder URL when the service fails, and finally by an alert when both fail. The
 * first two tests put FakeDesktop in place of both routes and compare the recorded calls or the
 * alerts. The last one keeps a failing service but runs real programs as the opener, so its
 * answers arrive later and it has to wait for them.
 */
#include "ui/DesktopFolder.h"

#include "support/TemporaryFolder.h"
#include "support/qt/ViewQueries.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

// A file manager service and a URL opener that answer as the case says, recording calls.
struct FakeDesktop {
    bool serviceAnswers = false;
    bool urlOpens = false;
    std::vector<std::pair<QString, QString>> calls; // (method or "open", URL)

    // Both functions hold a pointer to this object, so it must outlive the access it gives out.
    // They answer before returning, which lets a test check the result right after the call.
    FileManagerAccess access()
    {
        return {[this](const QString &method, const QUrl &url, const FileManagerAnswer &answered) {
                    // The fully encoded form keeps a space as %20 and a # as %23, so the
                    // comparison would show a # taken for the start of a fragment.
                    calls.emplace_back(method, url.toString(QUrl::FullyEncoded));
                    answered(serviceAnswers);
                },
            [this](const QUrl &folder, const FileManagerAnswer &answered) {
                calls.emplace_back(QStringLiteral("open"), folder.toString(QUrl::FullyEncoded));
                answered(urlOpens);
            }};
    }
};

int fileManagerAlerts()
{
    int count = 0;
    // Each match adds one. An alert that was closed but not yet deleted is still a top-level
    // widget, so only visible ones count.
    for (QWidget *widget : QApplication::topLevelWidgets())
        count += widget->objectName() == "qv-file-manager-alert" && widget->isVisible();
    return count;
}

void closeFileManagerAlerts()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "qv-file-manager-alert")
            widget->close();
    }
    test::settleViews();
}

TEST(DesktopFolder, RevealSelectsTheItemElseOpensItsFolder)
{
    using Calls = std::vector<std::pair<QString, QString>>;
    struct Case {
        bool serviceAnswers;
        bool urlOpens;
        bool shown;
        Calls calls;
    };
    // The service gets the item itself, and when it answers there is no second call. When it
    // fails, the opener gets the parent folder, and its answer becomes the result.
    const Case cases[] = {
        {true, true, true, {{"ShowItems", "file:///home/u/Library/My%20Caches/a%23b"}}},
        {false, true, true,
            {{"ShowItems", "file:///home/u/Library/My%20Caches/a%23b"}, {"open", "file:///home/u/Library/My%20Caches"}}},
        {false, false, false,
            {{"ShowItems", "file:///home/u/Library/My%20Caches/a%23b"}, {"open", "file:///home/u/Library/My%20Caches"}}},
    };
    for (const Case &c : cases) {
        FakeDesktop desktop {c.serviceAnswers, c.urlOpens, {}};
        std::optional<bool> shown;
        revealInFileManager("/home/u/Library/My Caches/a#b", desktop.access(), [&](bool answer) { shown = answer; });
        // An optional that was never set equals neither true nor false, so a callback that did not
        // come fails here too.
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(desktop.calls, c.calls);
    }
    // Opening a folder falls back to that same folder, not to its parent as revealing an item
    // does.
    FakeDesktop folder {false, true, {}};
    std::optional<bool> shown;
    openInFileManager("/home/u/.local/share/Trash/files", folder.access(), [&](bool answer) { shown = answer; });
    EXPECT_EQ(shown, true);
    EXPECT_EQ(folder.calls, (Calls {{"ShowFolders", "file:///home/u/.local/share/Trash/files"},
                                {"open", "file:///home/u/.local/share/Trash/files"}}));
}

TEST(DesktopFolder, TheUserHearsWhenNoFileManagerCouldShowIt)
{
    const auto alerts = fileManagerAlerts;
    // The opener would fail here, but a service that answers is enough to keep the alert away.
    FakeDesktop working {true, false, {}};
    desktopRevealer(working.access())("/home/u/a");
    test::settleViews();
    EXPECT_EQ(alerts(), 0);

    FakeDesktop none {false, false, {}};
    desktopFolderOpener(none.access())("/home/u/.local/share/Trash/files");
    test::settleViews();
    EXPECT_EQ(alerts(), 1);
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->objectName() == "qv-file-manager-alert") {
            EXPECT_TRUE(box->informativeText().contains("/home/u/.local/share/Trash/files"));
            // Closed here so that the next test, which waits for exactly one alert, does not count
            // this one.
            box->close();
        }
    }
}

// The production opener answers from the program's exit: an opener that starts but finds no
// file manager (xdg-open exits non-zero) must still bring the alert.
TEST(DesktopFolder, TheProductionOpenerTellsWhenTheOpenerFindsNoFileManager)
{
    // xdg-open on a loaded machine: a few seconds go by before it finds no method.
    const test::TemporaryFolder folder;
    folder.writeFile("slow-opener", "#!/bin/sh\nsleep 4\nexit 3\n", 0755);
    const std::string slow = folder / "slow-opener";
    struct Case {
        const char *program;
        bool shown;
    };
    // The cases are an opener that exits with 0, one that exits with 1, one that cannot be
    // started, and one that fails with 3 only after four seconds. The last would be wrongly taken
    // as shown if a program still running after a short while counted as success.
    const Case cases[] = {{"true", true}, {"false", false}, {"quarnvel-no-such-opener", false}, {slow.c_str(), false}};
    for (const Case &c : cases) {
        FileManagerAccess access;
        access.callFileManager = [](const QString &, const QUrl &, const FileManagerAnswer &answered) {
            answered(false); // no FileManager1 service on the bus
        };
        access.openUrl = FileManagerAccess::opener(QString::fromLatin1(c.program));
        std::optional<bool> shown;
        openInFileManager("/home/u/.local/share/Trash/files", access, [&](bool answer) { shown = answer; });
        // Ten seconds leave room for the four-second script; the assertion also guards the
        // dereference of shown below.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.has_value(); }, 10'000)) << c.program;
        EXPECT_EQ(*shown, c.shown) << c.program;
    }
    FileManagerAccess none;
    none.callFileManager = [](const QString &, const QUrl &, const FileManagerAnswer &answered) { answered(false); };
    none.openUrl = FileManagerAccess::opener(QStringLiteral("false"));
    desktopRevealer(none)("/home/u/.local/share/Trash/files/a");
    // The alert comes only after the opener process has ended, so the test polls for it instead of
    // settling the views once.
    EXPECT_TRUE(QTest::qWaitFor([] { return fileManagerAlerts() == 1; }, 10'000));
    closeFileManagerAlerts();
}

} // namespace
} // namespace quarnvel
