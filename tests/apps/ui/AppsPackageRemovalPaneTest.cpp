#include "SoftwarePage.h"
#include "apps/inventory/AppsLinuxFixture.h"
#include "apps/inventory/AppsLinuxRemovalFixture.h"
#include "apps/ui/AppsListModel.h"
#include "apps/ui/AppsUninstallPane.h"
#include "apps/ui/AppsUninstallTexts.h"
#include "platform/HomeLayout.h"
#include "platform/PropertyListStore.h"
#include "ui/ToolDetailsSheet.h"
#include "ui/ToolReviewSheet.h"

#include <QAbstractButton>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel {
namespace {

// The Uninstall page as the application wires it over a Linux desktop: the package xterm
// with its two entries, the package vim, and an AppImage with its entry; the package route
// is a stand-in that answers as a test sets it.
struct PackagePage : test::SoftwarePage<test::AppsLinuxFixture> {
    std::shared_ptr<test::FakePackageRoute> route = std::make_shared<test::FakePackageRoute>();
    std::shared_ptr<test::FakeFlatpak> flatpak = std::make_shared<test::FakeFlatpak>();
    HomeLayout layout = HomeLayout::forHome(fixture.home(), ::getuid());

    PackagePage()
    {
        fixture.xterm();
        fixture.entry("usr/share/applications/vim.desktop", "Name=Vim\nExec=vim\n");
        fixture.package("vim", "2:9.0", 3650, "/usr/share/applications/vim.desktop\n");
        fixture.writeFile("home/Applications/Tool.AppImage", test::AppsLinuxFixture::appImage(), 0755);
        fixture.entry("home/.local/share/applications/appimagekit-tool.desktop",
            "Name=Tool\nExec=" + fixture.home() + "/Applications/Tool.AppImage\n");

        const AppsConfiguration configuration = fixture.linuxConfiguration();
        AppsControllerDependencies dependencies = AppsControllerDependencies::forConfiguration(
            configuration, layout, std::make_shared<PropertyListStore>(fixture.root() + "/preferences.plist"));
        dependencies.remover = std::make_shared<AppsRemoval>(configuration, nullptr, AppsRemoval::FreshInventory {},
            std::make_shared<const AppsInstallers>(AppsInstallers::Tools {flatpak->runner(flatpak),
                test::fakeFlatpakProgram, route, configuration.places().installationEnvironment()}));
        open(std::move(dependencies), AppsSection::uninstall,
            [](const AppsPane &shown) { return shown.uninstallPane()->model(); });
        page->show();
        settle();
    }

    // The listed row whose name starts with name ("XTerm" is the row "XTerm, UXTerm").
    [[nodiscard]] const AppsApplication &listed(const std::string &name) const
    {
        const AppsListModel &model = *page->uninstallPane()->model();
        for (const AppsListModel::Row &row : model.rows())
            if (row.name.starts_with(name))
                return row.app;
        ADD_FAILURE() << "no row " << name;
        static const AppsApplication none;
        return none;
    }
    void select(const std::vector<std::string> &names)
    {
        for (const std::string &name : names)
            controller->toggle(listed(name));
        settle();
    }
    [[nodiscard]] ToolReviewSheet *review()
    {
        EXPECT_TRUE(click("qv-apps-move"));
        settle();
        return page->findChild<ToolReviewSheet *>("qv-apps-review");
    }
    [[nodiscard]] QString button() const { return test::only<QAbstractButton>(*page, "qv-apps-move")->text(); }
};

// One of a package's apps started after the list was read: the removal's own check refuses
// with the row's sentence naming the app, nothing reaches the package manager, and the page
// then shows the row running and locked, whether the app started before the review or after.
TEST(AppsPackageRemovalPaneTest, AnAppStartedAfterTheScanIsNamedAndThePageShowsItRunning)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    const std::string quitXTerm = "Quit XTerm before uninstalling it.";
    for (const bool afterReview : {false, true}) {
        SCOPED_TRACE(afterReview ? "started after the review" : "started before the review");
        PackagePage home;
        ASSERT_TRUE(home.controller->inventory()) << home.controller->errorMessage().value_or("");
        EXPECT_FALSE(home.listed("XTerm").isRunning);
        home.route->simulate({{"xterm"}, std::nullopt, {{"xterm", 2456}}});
        home.select({"XTerm"});
        const auto start = [&] {
            home.fixture.setRunning({{std::nullopt, std::nullopt, 20, home.fixture / "usr/bin/xterm"}});
        };
        if (afterReview) {
            ToolReviewSheet *review = home.review();
            ASSERT_TRUE(review) << home.controller->errorMessage().value_or("");
            start();
            review->actionButton()->click();
        } else {
            start();
            EXPECT_TRUE(home.click("qv-apps-move"));
        }
        home.settle();

        auto *alert = home.page->findChild<QMessageBox *>("qv-apps-alert");
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->windowTitle(), "Couldn't uninstall");
        EXPECT_EQ(alert->text().toStdString(), quitXTerm);
        EXPECT_TRUE(home.route->performed().empty());
        const AppsApplication &xterm = home.listed("XTerm");
        EXPECT_TRUE(xterm.isRunning);
        EXPECT_FALSE(xterm.allowsRemoval());
        EXPECT_EQ(AppsUninstallTexts::restrictionReason(xterm), quitXTerm);
        ASSERT_TRUE(test::clickWhenEnabled(home.page->findChild<QAbstractButton *>("qv-apps-alert-ok")));
        test::settleViews();
        EXPECT_FALSE(home.controller->errorMessage());
    }
}

// A package uninstall whose administrator prompt never showed: the footer says what was
// uninstalled, apart from what moved when an AppImage went with it, and the button keeps the
// selection's words until the user chooses again.
TEST(AppsPackageRemovalPaneTest, AFailedUninstallIsToldInTheWordsOfUninstalling)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    struct Case {
        std::vector<std::string> selected;
        QString button;
        QString summary;
        std::optional<QString> kept;
    };
    const Case cases[] = {
        {{"Vim"}, "Uninstall 1 app", "Nothing was uninstalled", std::nullopt},
        {{"Tool", "Vim"}, "Move 2 items to Trash and uninstall 1 app",
            "2 items moved to Trash \u00b7 0 apps uninstalled", "Some items were kept"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button.toStdString());
        PackagePage home;
        ASSERT_TRUE(home.controller->inventory()) << home.controller->errorMessage().value_or("");
        home.route->simulate({{"vim"}, std::nullopt, {{"vim", 3650}}});
        home.route->answer({PackageRouteAnswer::Kind::noPrompt, "The administrator prompt couldn't be shown.", {}});
        home.select(c.selected);
        EXPECT_EQ(home.button(), c.button);
        ToolReviewSheet *review = home.review();
        ASSERT_TRUE(review) << home.controller->errorMessage().value_or("");
        review->actionButton()->click();
        home.settle();
        EXPECT_EQ(home.route->performed().size(), 1u);
        auto *results = home.page->findChild<ToolDetailsSheet *>("qv-apps-results");
        ASSERT_TRUE(results);
        results->doneButton()->click();
        test::settleViews();

        EXPECT_EQ(home.textOf("qv-apps-footer-status"), c.summary);
        const auto kept = test::shown<QLabel>(*home.page, "qv-apps-kept");
        EXPECT_EQ(kept.isEmpty() ? std::nullopt : std::optional(kept.front()->text()), c.kept);
        EXPECT_TRUE(home.only("qv-apps-view-details"));
        EXPECT_EQ(home.controller->selectedCount(), 0);
        EXPECT_EQ(home.button(), c.button);
        EXPECT_FALSE(home.only<QAbstractButton>("qv-apps-move")->isEnabled());
        home.select({"Vim"});
        EXPECT_EQ(home.button(), "Uninstall 1 app");
    }
}

} // namespace
} // namespace quarnvel
