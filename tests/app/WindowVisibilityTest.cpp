/*
 * Moves real windows through showing, minimising, restoring and hiding, and compares the newest
 * report from WindowVisibility with the expected pair of flags. The callback appends to reports,
 * and settleViews runs before each comparison that follows a window change, so that a report has
 * time to arrive.
 */
#include "app/WindowVisibility.h"

#include "support/qt/ViewQueries.h"

#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace quarnvel {
namespace {

using test::settleViews;

TEST(WindowVisibility, TheMainWindowIsSeenOnlyShownAndNotMinimised)
{
    QMainWindow main;
    main.setObjectName(QStringLiteral("quarnvel-main-window"));
    QWidget other;
    // Declared before visibility, whose callback writes here during construction and for as long
    // as it lives.
    std::vector<WindowsSeen> reports;
    WindowVisibility visibility([&](const WindowsSeen &seen) { reports.push_back(seen); });
    ASSERT_EQ(reports.size(), 1u); // the state at once: nothing shown yet
    EXPECT_EQ(reports.back(), (WindowsSeen {.applicationHidden = true, .mainWindowSeen = false}));

    struct Case {
        const char *name;
        std::function<void()> act;
        WindowsSeen expected;
    };
    // The steps share the same windows and run in order, each starting where the last one ended.
    const Case cases[] = {
        {"shown", [&] { main.show(); }, {false, true}},
        {"minimised", [&] { main.showMinimized(); }, {true, false}},
        {"restored", [&] { main.showNormal(); }, {false, true}},
        {"another window beside a minimised one",
            [&] {
                other.show();
                main.showMinimized();
            },
            {false, false}},
        {"hidden with the other window gone",
            [&] {
                other.hide();
                main.hide();
            },
            {true, false}},
    };
    for (const Case &c : cases) {
        c.act();
        // A minimised or hidden window is not waited for, as it need not become exposed.
        if (main.isVisible() && !main.isMinimized()) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&main)) << c.name;
        }
        settleViews();
        EXPECT_EQ(reports.back(), c.expected) << c.name;
    }
    // Unchanged windows report nothing more.
    const std::size_t before = reports.size();
    // The last case already hid the window, so this call changes nothing.
    main.hide();
    settleViews();
    EXPECT_EQ(reports.size(), before);
}

TEST(WindowVisibility, WithoutAMainWindowOnlyHidingCounts)
{
    QWidget window;
    std::vector<WindowsSeen> reports;
    WindowVisibility visibility([&](const WindowsSeen &seen) { reports.push_back(seen); });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settleViews();
    EXPECT_EQ(reports.back(), (WindowsSeen {.applicationHidden = false, .mainWindowSeen = std::nullopt}));
    window.showMinimized();
    settleViews();
    // Minimising is enough to count as hidden; nullopt, unlike false, means there is no main
    // window.
    EXPECT_EQ(reports.back(), (WindowsSeen {.applicationHidden = true, .mainWindowSeen = std::nullopt}));
}

} // namespace
} // namespace quarnvel
