/*
 * Drives the screen cleaning controller and its covers through the countdown, the keys that end it
 * and the keyboard grab. WipeTest owns the clock, and advance() moves it and ticks the controller,
 * so the countdown and key tests need no real waiting. The grab tests build their own controllers
 * from the same environment with grabKeyboard replaced, by a counted fake or by a real grab on an
 * Xvfb display. Retries run on real time, so those tests turn the event loop with qWaitFor.
 */
#include "app/ScreenCleaningController.h"
#include "app/ScreenCleaningCover.h"
#include "platform/X11Connection.h"
#include "support/XvfbServer.h"
#include "support/qt/ViewQueries.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace quarnvel {
namespace {

using namespace std::chrono_literals;
using Binding = DesktopShortcutBinding;

// The keys below press this binding as Control, Alt and Meta in Qt's terms, and the cover spells
// it Ctrl+Alt+Super+Esc.
const Binding stopKey {Binding::escapeKey, Binding::control | Binding::option | Binding::command, "⎋"};

QKeyEvent key(QEvent::Type type, int code, Qt::KeyboardModifiers modifiers = {}, bool repeat = false)
{
    return QKeyEvent(type, code, modifiers, QString(), repeat);
}

class WipeTest : public ::testing::Test {
public:
    // Leaves grabKeyboard unset, so the plain fixture runs without a grab and its cover shows the
    // note about function keys.
    ScreenCleaningController::Environment environment()
    {
        ScreenCleaningController::Environment e;
        e.clock = [this] { return now; };
        return e;
    }

    // The time must move before the tick, because the tick works from what the clock says.
    void advance(std::chrono::milliseconds by)
    {
        now += by;
        wipe.tick();
    }

    // Gives the label's text on the first cover, or an empty string if there is no cover, no such
    // label or the label is hidden. Visibility is asked relative to the cover, so the answer does
    // not depend on the cover being on screen.
    QString shownText(const char *identifier)
    {
        if (wipe.covers().empty())
            return {};
        const auto *label = wipe.covers().front()->findChild<QLabel *>(identifier);
        return label && label->isVisibleTo(wipe.covers().front()) ? label->text() : QString();
    }

    // Declared before the controller, whose clock reads it, so it is set by the time the
    // controller is built.
    Date now {std::chrono::hours(24 * 9000)};
    ScreenCleaningController wipe {environment()};
};

TEST_F(WipeTest, CountdownShowsTheCeilingOfTheTimeLeftAndEndsAtTheEndDate)
{
    wipe.start(ScreenCleaningDuration::twoMinutes, stopKey);
    ASSERT_TRUE(wipe.active());
    EXPECT_EQ(wipe.covers().size(), 1u);
    EXPECT_EQ(shownText("qv-wipe-remaining"), "2:00 left");
    EXPECT_EQ(shownText("qv-wipe-instruction"), "Press Ctrl+Alt+Super+Esc, or hold Escape to exit.");
    EXPECT_EQ(shownText("qv-wipe-note"), "Function keys need Accessibility access in Settings.");
    // 119.5 seconds are left and round up to 120, shown as 2:00. The next half second leaves
    // exactly 119, shown as 1:59.
    advance(500ms);
    EXPECT_EQ(shownText("qv-wipe-remaining"), "2:00 left");
    advance(500ms);
    EXPECT_EQ(shownText("qv-wipe-remaining"), "1:59 left");
    // Starting again while active changes nothing.
    wipe.start(ScreenCleaningDuration::oneMinute, std::nullopt);
    // 119 and not 60: the end date of the first start still holds.
    EXPECT_EQ(wipe.remaining(), 119);
    advance(110s);
    EXPECT_EQ(shownText("qv-wipe-remaining"), "0:09 left");
    // 0.5 + 0.5 + 110 + 9 is exactly 120 seconds, so the run must end at the end date itself and
    // not one tick later.
    advance(9s);
    EXPECT_FALSE(wipe.active());
    EXPECT_FALSE(wipe.remaining());
    // Lets pending events run before the covers are counted, so covers deleted through the event
    // loop are gone.
    test::settleViews();
    EXPECT_TRUE(wipe.covers().empty());
    wipe.stop(); // harmless while inactive

    // A manual run has no end date, so no time is shown and an hour passes without ending it.
    // Without a stop key the instruction names only Escape.
    wipe.start(ScreenCleaningDuration::manual, std::nullopt);
    EXPECT_EQ(shownText("qv-wipe-remaining"), "");
    EXPECT_EQ(shownText("qv-wipe-instruction"), "Hold Escape to exit.");
    advance(3600s);
    EXPECT_TRUE(wipe.active());
    test::saveScreenshot(*wipe.covers().front(), "wipe-mode-cover");
}

TEST_F(WipeTest, EscapeHeldLongEnoughOrTheStopKeyEndsIt)
{
    struct Case {
        const char *name;
        std::function<void(WipeTest &)> keys;
        bool stillActive;
    };
    const Case cases[] = {
        {"held 1.1 s",
            [](WipeTest &t) {
                t.wipe.handleKey(key(QEvent::KeyPress, Qt::Key_Escape));
                t.advance(1100ms);
                t.wipe.handleKey(key(QEvent::KeyRelease, Qt::Key_Escape));
                // 1.6 seconds have now passed since the press, beyond the 1.2 that end a hold, so
                // the release must have cancelled it.
                t.advance(500ms);
            },
            true},
        {"held 1.2 s",
            [](WipeTest &t) {
                t.wipe.handleKey(key(QEvent::KeyPress, Qt::Key_Escape));
                // No release follows: the tick at 1.2 seconds ends the run while the key is still
                // down.
                t.advance(1200ms);
            },
            false},
        {"auto-repeat releases while held",
            [](WipeTest &t) {
                t.wipe.handleKey(key(QEvent::KeyPress, Qt::Key_Escape));
                // Auto-repeat arrives as release and press pairs while the key stays down. Four
                // rounds of 250 ms and the last 200 ms make 1.2 seconds. If a repeat restarted the
                // hold, only 200 ms would count and the run would go on.
                for (int i = 0; i < 4; ++i) {
                    t.advance(250ms);
                    t.wipe.handleKey(key(QEvent::KeyRelease, Qt::Key_Escape, {}, true));
                    t.wipe.handleKey(key(QEvent::KeyPress, Qt::Key_Escape, {}, true));
                }
                t.advance(200ms);
            },
            false},
        {"Shift and Escape",
            [](WipeTest &t) {
                t.wipe.handleKey(key(QEvent::KeyPress, Qt::Key_Escape, Qt::ShiftModifier));
                // Well past 1.2 seconds, so it is the Shift modifier that keeps this from counting
                // as a hold.
                t.advance(2000ms);
            },
            true},
        {"the stop key",
            [](WipeTest &t) {
                // No time passes here: the stop key acts on the press itself.
                t.wipe.handleKey(
                    key(QEvent::KeyPress, Qt::Key_Escape, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
            },
            false},
        {"the stop key with Shift",
            [](WipeTest &t) {
                // The modifiers must match exactly. Holding all of the binding's modifiers plus
                // one more does not count.
                t.wipe.handleKey(key(QEvent::KeyPress, Qt::Key_Escape,
                    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
            },
            true},
    };
    for (const Case &c : cases) {
        wipe.start(ScreenCleaningDuration::manual, stopKey);
        c.keys(*this);
        EXPECT_EQ(wipe.active(), c.stillActive) << c.name;
        // Needed before the next case, because start() changes nothing while a run is active.
        wipe.stop();
    }
}

TEST_F(WipeTest, KeysReachingTheCoverGoToTheController)
{
    wipe.start(ScreenCleaningDuration::manual, stopKey);
    ScreenCleaningCover *cover = wipe.covers().front();
    QKeyEvent press = key(QEvent::KeyPress, Qt::Key_Escape, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // sendEvent delivers the key before it returns, so the result can be checked at once. The
    // event goes to the cover and not to handleKey(), which tests the link between them.
    QCoreApplication::sendEvent(cover, &press);
    EXPECT_FALSE(wipe.active());
}

// A grab a test can watch: it counts itself alive.
struct CountedGrab : KeyboardGrab {
    explicit CountedGrab(int &alive)
        : m_alive(alive)
    {
        ++m_alive;
    }
    ~CountedGrab() override { --m_alive; }
    // Refers to the test's own counter, which must therefore outlive the grab.
    int &m_alive;
};

TEST_F(WipeTest, TheGrabLastsExactlyAsLongAsTheCovers)
{
    int alive = 0;
    auto e = environment();
    e.grabKeyboard = [&alive] { return std::make_unique<CountedGrab>(alive); };
    {
        ScreenCleaningController held(e);
        held.start(ScreenCleaningDuration::manual, std::nullopt);
        EXPECT_EQ(alive, 1);
        EXPECT_TRUE(held.functionKeysBlocked());
        ASSERT_FALSE(held.covers().empty());
        const QLabel *note = held.covers().front()->findChild<QLabel *>("qv-wipe-note");
        ASSERT_TRUE(note);
        EXPECT_FALSE(note->isVisibleTo(held.covers().front()));
        held.stop();
        // Checked with no event loop turn in between, so stop() itself must release the grab.
        EXPECT_EQ(alive, 0);
        EXPECT_FALSE(held.functionKeysBlocked());
        // Left running at the end of the scope, so the controller's destructor has to release this
        // grab.
        held.start(ScreenCleaningDuration::manual, std::nullopt);
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0); // destroyed while active

    // A cover that goes away from outside ends Wipe Mode and gives the keyboard back.
    ScreenCleaningController closed(e);
    closed.start(ScreenCleaningDuration::manual, std::nullopt);
    EXPECT_EQ(alive, 1);
    closed.covers().front()->close();
    EXPECT_FALSE(closed.active());
    EXPECT_EQ(alive, 0);
    closed.start(ScreenCleaningDuration::manual, std::nullopt);
    // Deleting a cover is a different way out from closing it, and the controller must notice
    // both.
    delete closed.covers().front();
    EXPECT_FALSE(closed.active());
    EXPECT_EQ(alive, 0);
}

TEST_F(WipeTest, ARefusedGrabIsTriedAgainAFewTimes)
{
    struct Case {
        const char *name;
        int refusals; // before the keyboard is free
        int calls; // grabs asked for in all
        bool blocked;
    };
    const Case cases[] = {
        {"free at once", 0, 1, true},
        {"free once the shortcut's keys are up", 2, 3, true},
        {"free at the last attempt", 3, 4, true},
        {"never free: given up", 1000, 4, false},
    };
    for (const Case &c : cases) {
        int calls = 0;
        int alive = 0;
        auto e = environment();
        e.grabRetry = 1ms;
        // These are retries after the first attempt, so at most four calls are made. With three
        // refusals the fourth call still succeeds, and with 1000 the controller gives up after it.
        e.grabAttempts = 3;
        e.grabKeyboard = [&calls, &alive, &c]() -> std::unique_ptr<KeyboardGrab> {
            // With two refusals, calls 1 and 2 return null and call 3 returns a grab.
            return ++calls > c.refusals ? std::make_unique<CountedGrab>(alive) : nullptr;
        };
        ScreenCleaningController held(e);
        held.start(ScreenCleaningDuration::manual, std::nullopt);
        EXPECT_TRUE(QTest::qWaitFor([&] { return calls == c.calls; }, 10'000)) << c.name;
        // Waits for 50 ms, many times the 1 ms retry interval, to show that no further call comes
        // after success or after giving up.
        EXPECT_FALSE(QTest::qWaitFor([&] { return calls > c.calls; }, 50)) << c.name;
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(held.functionKeysBlocked(), c.blocked) << c.name;
        const auto *note = held.covers().front()->findChild<QLabel *>("qv-wipe-note");
        // The note about function keys is visible exactly when the keyboard could not be grabbed.
        EXPECT_EQ(note->isVisibleTo(held.covers().front()), !c.blocked) << c.name;
        held.stop();
        EXPECT_EQ(alive, 0) << c.name;
    }

    // Stopped while still trying: nothing is grabbed afterwards.
    int calls = 0;
    auto e = environment();
    e.grabRetry = 1ms;
    e.grabKeyboard = [&calls]() -> std::unique_ptr<KeyboardGrab> {
        ++calls;
        return nullptr;
    };
    ScreenCleaningController stopped(e);
    stopped.start(ScreenCleaningDuration::manual, std::nullopt);
    stopped.stop();
    // One call made by start() is allowed. A second would be a retry that outlived stop().
    EXPECT_FALSE(QTest::qWaitFor([&] { return calls > 1; }, 50));
}

// Whether another client can take the keyboard now.
bool keyboardFree(const std::string &display)
{
    X11Connection other;
    if (other.open(display) != 0)
        return false;
    xcb_grab_keyboard_reply_t *reply = xcb_grab_keyboard_reply(other.get(),
        xcb_grab_keyboard(other.get(), 1, other.root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    const bool free = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    // The reply is allocated by xcb and belongs to the caller. The std:: prefix is needed because
    // the local bool hides the function's name.
    std::free(reply);
    xcb_ungrab_keyboard(other.get(), XCB_CURRENT_TIME);
    // xcb buffers requests, so the ungrab must reach the server before the caller's next grab from
    // another connection.
    x11Sync(other.get());
    return free;
}

TEST_F(WipeTest, UnderXvfbTheKeyboardIsGrabbedAndGivenBack)
{
    test::XvfbServer server;
    if (server.display().empty())
        GTEST_SKIP() << "Xvfb could not start here";
    // Declared before the controller, so the connection is still open when the controller's
    // destructor releases the grab.
    X11Connection own;
    ASSERT_EQ(own.open(server.display()), 0);
    auto e = environment();
    e.grabKeyboard = [&own]() -> std::unique_ptr<KeyboardGrab> { return X11KeyboardGrab::take(own.get(), own.root()); };
    {
        ScreenCleaningController held(e);
        // A baseline: without it, a keyboard that could never be taken would look like a working
        // grab below.
        EXPECT_TRUE(keyboardFree(server.display()));
        held.start(ScreenCleaningDuration::manual, std::nullopt);
        EXPECT_TRUE(held.functionKeysBlocked());
        EXPECT_FALSE(keyboardFree(server.display()));
        held.stop();
        EXPECT_TRUE(keyboardFree(server.display()));
        held.start(ScreenCleaningDuration::manual, std::nullopt);
        EXPECT_FALSE(keyboardFree(server.display()));
    }
    EXPECT_TRUE(keyboardFree(server.display()));
}

TEST_F(WipeTest, UnderXvfbTheGrabWaitsForAnotherClientToLetGo)
{
    test::XvfbServer server;
    if (server.display().empty())
        GTEST_SKIP() << "Xvfb could not start here";
    X11Connection own;
    X11Connection other;
    ASSERT_EQ(own.open(server.display()), 0);
    ASSERT_EQ(other.open(server.display()), 0);
    // The other client stands for the passive grab of the shortcut still held down.
    xcb_grab_keyboard_reply_t *reply = xcb_grab_keyboard_reply(other.get(),
        xcb_grab_keyboard(other.get(), 1, other.root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    // The test means something only if the other client really holds the keyboard before the
    // controller starts.
    ASSERT_TRUE(reply && reply->status == XCB_GRAB_STATUS_SUCCESS);
    std::free(reply);
    auto e = environment();
    e.grabRetry = 10ms;
    e.grabKeyboard = [&own]() -> std::unique_ptr<KeyboardGrab> { return X11KeyboardGrab::take(own.get(), own.root()); };
    ScreenCleaningController held(e);
    held.start(ScreenCleaningDuration::manual, std::nullopt);
    // The first attempt has been refused by now, and the run goes on without the grab.
    EXPECT_FALSE(held.functionKeysBlocked());
    xcb_ungrab_keyboard(other.get(), XCB_CURRENT_TIME);
    x11Sync(other.get());
    // Turns the event loop so that the retry timer can fire. The 10 seconds are only an upper
    // limit, as the wait ends once the grab succeeds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.functionKeysBlocked(); }, 10'000));
    EXPECT_FALSE(keyboardFree(server.display()));
    held.stop();
    EXPECT_TRUE(keyboardFree(server.display()));
}

} // namespace
} // namespace quarnvel
