/*
 * Drives a DesktopNotifier against a private D-Bus session bus and a recording notifier that takes
 * the place of the tray. The first test reads back what the fake notification service received,
 * then sends click and close signals to see which of them reach the click handler. The second
 * takes away the service, and then the connection itself, and expects the notices in the tray
 * instead. Bus traffic moves only while the event loop runs, so checks on it wait with a time
 * limit.
 */
#include "FakeNotifications.h"
#include "app/DesktopNotifier.h"

#include <QTest>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

// The tray item as far as the notifier sees it.
struct RecordingNotifier : UserNotifier {
    void post(const UserNotice &notice) override { posted.push_back(notice); }
    void setClickHandler(std::function<void()> handler) override { clicked = std::move(handler); }
    std::vector<UserNotice> posted;
    std::function<void()> clicked;
};

const UserNotice lowSpace {"quarnvel.lowSpace", "Your Mac is almost full", "9 GB left on the startup disk."};
const UserNotice weekly {"quarnvel.weeklyReminder", "Time for a cleanup", "Caches have had a week to build up."};

TEST(DesktopNotifier, NoticesGoToTheServiceAndOnlyOurClicksOpenTheWindow)
{
    // Declared before the notifier's inner block, so the bus connections are closed only after the
    // notifier is gone.
    test::NotificationBus bus(true);
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no private D-Bus daemon could start here";
    ASSERT_TRUE(bus.registered);
    test::FakeNotifications &service = *bus.service;
    RecordingNotifier tray;
    int opened = 0;
    {
        DesktopNotifier notifier(bus.client(), tray);
        notifier.setClickHandler([&opened] { ++opened; });
        notifier.post(lowSpace);
        notifier.post(weekly);
        // The service object lives in this same process, so the wait must run the event loop for
        // the two calls to arrive at all.
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.notices.size() == 2; }, 10'000));
        EXPECT_EQ(service.notices[0].summary, "Your Mac is almost full");
        EXPECT_EQ(service.notices[0].body, "9 GB left on the startup disk.");
        EXPECT_EQ(service.notices[0].replaces, 0u);
        EXPECT_TRUE(service.notices[0].actions.contains("default"));
        EXPECT_EQ(service.notices[1].summary, "Time for a cleanup");
        EXPECT_EQ(service.notices[1].replaces, 0u);

        // A newer notice of one kind replaces the one still shown, once the service's
        // answer has numbered it; from then on a click finds the number too.
        uint lowSpaceNumber = 0;
        uint weeklyNumber = 0;
        // A post made before the service's reply is read still carries 0, so each round posts both
        // kinds again until the numbers show up. If the replies 101 and 102 to the first two posts
        // are in by then, the first round already carries them as the numbers to replace.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Notices arrive in posting order, so the low space notice of this round is at
                // this index and the weekly one right after it.
                const std::size_t before = service.notices.size();
                notifier.post(lowSpace);
                notifier.post(weekly);
                if (!QTest::qWaitFor([&] { return service.notices.size() == before + 2; }, 10'000))
                    return false;
                lowSpaceNumber = service.notices[before].replaces;
                weeklyNumber = service.notices[before + 1].replaces;
                return lowSpaceNumber != 0 && weeklyNumber != 0;
            },
            10'000));
        EXPECT_NE(lowSpaceNumber, weeklyNumber);
        service.click(weeklyNumber);
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened == 1; }, 10'000));
        opened = 0;

        // Another application's notice, and ours once closed, open nothing.
        service.click(77);
        service.close(weeklyNumber);
        service.click(weeklyNumber);
        // This click closes the sequence: signals of one sender arrive in order, so once it has
        // counted, the three before it have been handled. A count of exactly 1 therefore proves
        // that they opened nothing.
        service.click(lowSpaceNumber);
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened > 0; }, 10'000));
        QCoreApplication::processEvents();
        EXPECT_EQ(opened, 1);
        EXPECT_TRUE(tray.posted.empty());
        ASSERT_TRUE(tray.clicked) << "a notice the tray shows opens the window too";
        tray.clicked();
        EXPECT_EQ(opened, 2);
    }
}

TEST(DesktopNotifier, WithoutTheServiceTheTrayShowsThem)
{
    // The daemon runs but nothing owns the service name, so the failure comes back over the bus
    // and the fallback has to be waited for.
    test::NotificationBus bus(false);
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no private D-Bus daemon could start here";
    RecordingNotifier tray;
    {
        DesktopNotifier notifier(bus.client(), tray);
        notifier.post(lowSpace);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tray.posted.size() == 1; }, 10'000));
        EXPECT_EQ(tray.posted.front(), lowSpace);
    }
    // No connection of this name was ever made, so it is not connected. No event loop runs between
    // the post and the checks, so the tray must get the notice within the call itself.
    DesktopNotifier nowhere(QDBusConnection(QStringLiteral("nowhere")), tray);
    nowhere.post(weekly);
    ASSERT_EQ(tray.posted.size(), 2u);
    EXPECT_EQ(tray.posted.back(), weekly);
}

} // namespace
} // namespace quarnvel
