/*
 * Runs the main window against a real navigation object and checks both directions: clicks change
 * the navigation state, and the state changes what the sidebar and menu show. The fixture answers
 * the navigation's questions from plain flags and records what it is asked to present or perform.
 * A test changes a flag and then clicks or rebuilds the menu, because a flag by itself notifies
 * nobody.
 */
#include "ui/QVShell.h"

#include "ui/AppNavigation.h"
#include "ui/QVSidebar.h"
#include "ui/QVTopLinks.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

class ShellTest : public ::testing::Test {
protected:
    ShellTest()
        : shell(navigation)
    {
        // The hooks read the flags at the time of the call, so a test can change them later. They
        // are installed in the constructor body, when the flags declared after the shell already
        // have their starting values.
        navigation.hooks().hasPendingPlan = [this] { return pendingPlan; };
        navigation.hooks().showAI = [this] { return showAI; };
        navigation.hooks().canCheckForUpdates = [this] { return canCheckForUpdates; };
        navigation.hooks().present = [this](ScopeTopic topic) { presented.push_back(topic); };
        navigation.hooks().perform = [this](MoreAction action) { performed.push_back(action); };
        shell.resize(1120, 760);
        shell.show();
    }

    // Gives null when no entry has that identifier, so the order test asserts the pointer before
    // using it.
    QAbstractButton *tab(const QString &raw) { return shell.findChild<QAbstractButton *>("qv-tab-" + raw); }
    // The titles as the menu draws them: "&&" is one ampersand, a lone "&" marks a mnemonic.
    QStringList menuTitles()
    {
        auto *links = shell.findChild<QVTopLinks *>();
        // Without this the titles could still reflect the flags as they were before the test
        // changed them.
        links->rebuildToolsMenu();
        QStringList titles;
        // The double ampersand is parked as a control character while single ones are removed,
        // then restored as one: "Fan && Battery…" becomes "Fan & Battery…". Removing first would
        // lose it.
        for (QAction *action : links->toolsMenu()->actions())
            titles << (action->isSeparator() ? QStringLiteral("—")
                                             : action->text()
                                                   .replace(QStringLiteral("&&"), QStringLiteral("\x01"))
                                                   .remove(u'&')
                                                   .replace(u'\x01', u'&'));
        return titles;
    }

    // The navigation is declared before the shell, which is constructed with it, and so is also
    // destroyed after it.
    AppNavigation navigation;
    QVShell shell;
    bool pendingPlan = false;
    bool showAI = false;
    bool canCheckForUpdates = true;
    std::vector<ScopeTopic> presented;
    std::vector<MoreAction> performed;
};

TEST_F(ShellTest, SidebarHasEightEntriesInMenuOrderWithTheirIdentifiers)
{
    const char *expected[][2] = {{"clean", "Clean"}, {"software", "Apps"}, {"analyze", "Analyze"}, {"status", "Status"},
        {"optimize", "Optimize"}, {"duplicates", "Duplicates"}, {"oldFiles", "Old Files"}, {"activity", "Activity"}};
    // Entries are 56 high and start 62 apart, leaving gaps of 6: the first is at 56, the second at
    // 118 and the eighth at 56 + 7 * 62 = 490.
    int y = 56;
    for (const auto &[raw, title] : expected) {
        QAbstractButton *entry = tab(raw);
        ASSERT_TRUE(entry) << raw;
        EXPECT_EQ(entry->text(), title);
        EXPECT_EQ(entry->accessibleName(), title);
        EXPECT_EQ(entry->geometry(), QRect(24, y, 84, 56)) << raw;
        y += 62;
    }
    EXPECT_TRUE(tab("clean")->isChecked());
    EXPECT_FALSE(tab("software")->isChecked());
}

TEST_F(ShellTest, ClickingAnEntrySelectsItsPageAndClosesTheAiPane)
{
    // The point is the middle of an entry, which measures 84 by 56.
    QTest::mouseClick(tab("status"), Qt::LeftButton, {}, QPoint(42, 28));
    EXPECT_EQ(navigation.page(), AppPage::status);
    EXPECT_TRUE(tab("status")->isChecked());
    EXPECT_FALSE(tab("clean")->isChecked());

    // With the AI pane shown no entry is selected; the current page's entry brings the page back.
    navigation.setAiVisible(true);
    for (AppPage page : QVSidebar::order)
        EXPECT_FALSE(tab(toString(page))->isChecked());
    QTest::mouseClick(tab("status"), Qt::LeftButton, {}, QPoint(42, 28));
    EXPECT_FALSE(navigation.aiVisible());
    EXPECT_TRUE(tab("status")->isChecked());
}

TEST_F(ShellTest, APendingPlanFreezesTheSidebar)
{
    navigation.setAiVisible(true);
    pendingPlan = true;
    QTest::mouseClick(tab("analyze"), Qt::LeftButton, {}, QPoint(42, 28));
    // The page is still the one the navigation started with, so the click changed neither page nor
    // pane.
    EXPECT_EQ(navigation.page(), AppPage::clean);
    EXPECT_TRUE(navigation.aiVisible());
}

TEST_F(ShellTest, OnlyTheLastEnteredEntryStaysHovered)
{
    auto *sidebar = shell.findChild<QVSidebar *>();
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tab("clean"), &enter);
    QApplication::sendEvent(tab("software"), &enter);
    // The leave event for the first entry arrives after the second was entered. It must not clear
    // the hover, since it concerns an entry that is no longer the hovered one.
    QApplication::sendEvent(tab("clean"), &leave);
    EXPECT_EQ(sidebar->hovered(), AppPage::software);
    QApplication::sendEvent(tab("software"), &leave);
    EXPECT_EQ(sidebar->hovered(), std::nullopt);
}

TEST_F(ShellTest, ToolsMenuFollowsThePreferencesAndTheUpdater)
{
    const QStringList full {"Settings…", "Fan & Battery…", "Stay Awake", "Wipe Mode", "Wi-Fi Low Latency…", "—",
        "Run Diagnostics…", "Report a Problem…", "Check for Updates…", "About Quarnvel"};
    EXPECT_EQ(menuTitles(), full);

    showAI = true;
    canCheckForUpdates = false;
    const QStringList changed {"Settings…", "Fan & Battery…", "Stay Awake", "Wipe Mode", "Wi-Fi Low Latency…",
        "AI Tidy-Up…", "—", "Run Diagnostics…", "Report a Problem…", "About Quarnvel"};
    EXPECT_EQ(menuTitles(), changed);

    auto *links = shell.findChild<QVTopLinks *>();
    // The actions are fetched after the last rebuild, so they match the changed list: index 5 is
    // the AI entry, which exists just because its flag is on, and the last is About.
    const auto actions = links->toolsMenu()->actions();
    actions[0]->trigger();
    actions[5]->trigger();
    actions.back()->trigger();
    // The AI entry is missing from the recorded actions because it opens the pane through the
    // navigation state instead.
    EXPECT_EQ(performed, (std::vector {MoreAction::settings, MoreAction::about}));
    EXPECT_TRUE(navigation.aiVisible());
}

TEST_F(ShellTest, RecoverLinkPresentsTheRecoverSheet)
{
    auto *recover = shell.findChild<QAbstractButton *>("qv-clean-recover");
    ASSERT_TRUE(recover);
    EXPECT_EQ(recover->text(), "Recover files");
    EXPECT_EQ(recover->toolTip(), "See what Quarnvel moved to the Trash and put items back.");
    ASSERT_TRUE(shell.findChild<QAbstractButton *>("qv-tools-menu"));
    QTest::mouseClick(recover, Qt::LeftButton);
    EXPECT_EQ(presented, std::vector {ScopeTopic::recover});
}

TEST_F(ShellTest, LayersArePlacedOnTheWindow)
{
    auto *content = new QWidget;
    shell.setContent(content);
    // The content starts at 132 and takes the rest of the width: 1120 - 132 = 988.
    EXPECT_EQ(content->geometry(), QRect(132, 0, 988, 760));
    const QVTopLinks *topLinks = shell.findChild<QVTopLinks *>();
    ASSERT_TRUE(topLinks);
    const QRect links = topLinks->geometry();
    EXPECT_NEAR(links.center().x(), 1120 - 134, 1);
    EXPECT_NEAR(links.center().y(), 34, 1);

    shell.resize(100, 300);
    // A window of 100 would leave -32 for the content; it keeps its left edge and gets width 0.
    EXPECT_EQ(content->geometry(), QRect(132, 0, 0, 300));
}

} // namespace
} // namespace quarnvel
