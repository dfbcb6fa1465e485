#include "ui/DesktopFolder.h"

#include "support/qt/ViewQueries.h"

#include <QApplication>
#include <QMessageBox>
#include <QUrl>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

// A file manager service and a URL opener that answer as the case says, recording calls.
struct FakeDesktop {
    bool serviceAnswers = false;
    bool urlOpens = false;
    std::vector<std::pair<QString, QString>> calls; // (method or "open", URL)

    FileManagerAccess access()
    {
        return {[this](const QString &method, const QUrl &url) {
                    calls.emplace_back(method, url.toString(QUrl::FullyEncoded));
                    return serviceAnswers;
                },
            [this](const QUrl &folder) {
                calls.emplace_back(QStringLiteral("open"), folder.toString(QUrl::FullyEncoded));
                return urlOpens;
            }};
    }
};

TEST(DesktopFolder, RevealSelectsTheItemElseOpensItsFolder)
{
    using Calls = std::vector<std::pair<QString, QString>>;
    struct Case {
        bool serviceAnswers;
        bool urlOpens;
        bool shown;
        Calls calls;
    };
    const Case cases[] = {
        {true, true, true, {{"ShowItems", "file:///home/u/Library/My%20Caches/a%23b"}}},
        {false, true, true,
            {{"ShowItems", "file:///home/u/Library/My%20Caches/a%23b"}, {"open", "file:///home/u/Library/My%20Caches"}}},
        {false, false, false,
            {{"ShowItems", "file:///home/u/Library/My%20Caches/a%23b"}, {"open", "file:///home/u/Library/My%20Caches"}}},
    };
    for (const Case &c : cases) {
        FakeDesktop desktop {c.serviceAnswers, c.urlOpens, {}};
        EXPECT_EQ(revealInFileManager("/home/u/Library/My Caches/a#b", desktop.access()), c.shown);
        EXPECT_EQ(desktop.calls, c.calls);
    }
    FakeDesktop folder {false, true, {}};
    EXPECT_TRUE(openInFileManager("/home/u/.local/share/Trash/files", folder.access()));
    EXPECT_EQ(folder.calls, (Calls {{"ShowFolders", "file:///home/u/.local/share/Trash/files"},
                                {"open", "file:///home/u/.local/share/Trash/files"}}));
}

TEST(DesktopFolder, TheUserHearsWhenNoFileManagerCouldShowIt)
{
    const auto alerts = [] {
        int count = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            count += widget->objectName() == "qv-file-manager-alert" && widget->isVisible();
        return count;
    };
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
            box->close();
        }
    }
}

} // namespace
} // namespace quarnvel
