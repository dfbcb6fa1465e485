/*
 * Tests global shortcuts at three levels: the binding with its validity, title and stored form,
 * the controller that stores bindings and registers them as hot keys, and the recorder that turns
 * key presses into a binding. The fixture keeps the preference store and the call log outside the
 * controllers, so a second controller finds what the first one stored, and a test can still read
 * the log after handing the fake hot keys over. Recorder tests send real key events through a
 * shown window.
 */
#include "app/GlobalShortcutController.h"
#include "app/ShortcutRecorder.h"
#include "platform/GlobalHotKeys.h"
#include "platform/PropertyListStore.h"
#include "support/TemporaryFolder.h"
#include "support/qt/ViewQueries.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using Binding = DesktopShortcutBinding;
constexpr std::uint32_t coc = Binding::control | Binding::option | Binding::command;
constexpr std::uint32_t controlOptionShift = Binding::control | Binding::option | Binding::shift;

// Hot keys that record what the controller asks of them.
struct FakeHotKeys : GlobalHotKeys {
    struct Log {
        // Returned by start: 0 is success, and another value ends up in the message shown to the
        // user.
        int startStatus = 0;
        std::set<std::uint32_t> taken; // keysyms another client holds
        std::vector<std::string> calls;
    };
    explicit FakeHotKeys(Log &log)
        : m_log(log)
    {
    }
    int start() override
    {
        m_log.calls.push_back("start");
        return m_log.startStatus;
    }
    void stop() override { m_log.calls.push_back("stop"); }
    bool grab(std::uint32_t id, std::uint32_t keysym, std::uint32_t modifiers) override
    {
        // Recorded before the answer is worked out, so a refused grab is in the log as well.
        m_log.calls.push_back(
            "grab " + std::to_string(id) + " " + std::to_string(keysym) + " " + std::to_string(modifiers));
        return !m_log.taken.contains(keysym);
    }
    // Releases leave no trace in the log, so the expected call lists hold only starts, stops and
    // grabs.
    void release(std::uint32_t) override { }
    int eventDescriptor() const override { return -1; }
    std::vector<std::uint32_t> takePresses() override { return {}; }
    // The controller takes ownership of the fake, so the log belongs to the fixture and has to
    // outlive it.
    Log &m_log;
};

class ShortcutTest : public ::testing::Test {
protected:
    // Each call makes new hot keys over the same store and log, which is how a test acts out a
    // restart.
    std::unique_ptr<GlobalShortcutController> controller()
    {
        return std::make_unique<GlobalShortcutController>(store, std::make_unique<FakeHotKeys>(log));
    }

    test::TemporaryFolder folder;
    std::shared_ptr<PropertyListStore> store = std::make_shared<PropertyListStore>(folder / "prefs.plist");
    FakeHotKeys::Log log;
};

TEST(DesktopShortcutBinding, TitlesValidityAndStoredForm)
{
    struct Case {
        Binding binding;
        bool valid;
        const char *title;
    };
    // A valid binding needs two of Ctrl, Alt and Super. Shift does not count, so Shift+Super+K
    // fails while Ctrl+Alt+K passes. The character text may hold eight characters but not nine,
    // and not none; key code 128 and a modifier bit outside the known four are refused too.
    const Case cases[] = {
        {{13, coc, "W"}, true, "Ctrl+Alt+Super+W"}, {{40, Binding::control | Binding::option, "K"}, true, "Ctrl+Alt+K"},
        {{40, Binding::command, "K"}, false, "Super+K"},
        {{40, Binding::command | Binding::shift, "K"}, false, "Shift+Super+K"},
        {{53, Binding::control | Binding::option, "⎋"}, true, "Ctrl+Alt+Esc"},
        {{40, coc, "ABCDEFGHI"}, false, "Ctrl+Alt+Super+ABCDEFGHI"},
        {{40, coc, "ABCDEFGH"}, true, "Ctrl+Alt+Super+ABCDEFGH"}, {{40, coc, ""}, false, "Ctrl+Alt+Super+"},
        {{128, coc, "K"}, false, "Ctrl+Alt+Super+K"}, {{40, coc | 0x0400, "K"}, false, "Ctrl+Alt+Super+K"}, // Caps Lock
        {{40, coc, "K\u200b"}, false, "Ctrl+Alt+Super+K\u200b"}, // a format character
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.binding.valid(), c.valid) << c.title;
        EXPECT_EQ(c.binding.title(), QString::fromUtf8(c.title));
        // Invalid bindings come back unchanged as well: decoding looks at the form only, and
        // validity has to be asked for separately.
        EXPECT_EQ(Binding::decoded(c.binding.encoded()), c.binding) << c.title;
    }
    // In turn: no text, an array in place of an object, a missing character, a key code of 2^32,
    // which is one more than 32 bits hold, a negative one, and one given as a string.
    for (const char *broken :
        {"", "[]", R"({"keyCode":1,"modifiers":2})", R"({"keyCode":4294967296,"modifiers":0,"character":"a"})",
            R"({"keyCode":-1,"modifiers":0,"character":"a"})", R"({"keyCode":"1","modifiers":0,"character":"a"})"})
        EXPECT_FALSE(Binding::decoded(broken).has_value()) << broken;
}

TEST(DesktopShortcutBinding, AKeyIsRecordedByThePhysicalKeyWhateverShiftMakesOfIt)
{
    const Qt::KeyboardModifiers controlOption = Qt::ControlModifier | Qt::AltModifier;
    struct Case {
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        quint32 x11Code; // 0: an event without one
        std::optional<Binding> recorded;
    };
    // Shift+1 arrives from Qt as an exclamation mark, but X11 code 10 names the key itself, so key
    // code 18 with "1" is recorded. The keypad's 7 gets a code of its own, 89. Without an X11 code
    // only Qt's value is left: K can still be placed, but an exclamation mark does not tell which
    // key was pressed.
    const Case cases[] = {
        {Qt::Key_Exclam, controlOption | Qt::ShiftModifier, 10, Binding {18, controlOptionShift, "1"}},
        {Qt::Key_Question, controlOption | Qt::ShiftModifier, 61, Binding {44, controlOptionShift, "/"}},
        {Qt::Key_BraceLeft, controlOption | Qt::ShiftModifier, 34, Binding {33, controlOptionShift, "["}},
        {Qt::Key_W, controlOption | Qt::MetaModifier, 25, Binding {13, coc, "W"}},
        {Qt::Key_Escape, controlOption | Qt::MetaModifier, 9, Binding {53, coc, "⎋"}},
        {Qt::Key_Asterisk, controlOption, 63, Binding {67, Binding::control | Binding::option, "*"}},
        {Qt::Key_7, controlOption | Qt::KeypadModifier, 79, Binding {89, Binding::control | Binding::option, "7"}},
        {Qt::Key_K, controlOption, 0, Binding {40, Binding::control | Binding::option, "K"}},
        {Qt::Key_Exclam, controlOption | Qt::ShiftModifier, 0, std::nullopt}, // no key code: Qt's value alone
        {Qt::Key_1, Qt::ShiftModifier, 10, std::nullopt}, // one modifier
        {Qt::Key_unknown, controlOption, 255, std::nullopt},
    };
    for (const Case &c : cases) {
        // The X11 code goes in as the native scan code; the native virtual key and native
        // modifiers stay 0.
        const QKeyEvent press(QEvent::KeyPress, c.qtKey, c.modifiers, c.x11Code, 0, 0);
        EXPECT_EQ(Binding::from(press), c.recorded) << c.qtKey << " " << c.x11Code;
    }
}

TEST_F(ShortcutTest, StoredBindingsDefaultsClearingAndConflicts)
{
    {
        // The first controller ends with this block, so the second one below can learn of its
        // changes only from the store.
        auto first = controller();
        EXPECT_EQ(first->binding(DesktopShortcutAction::stayAwake)->title(), "Ctrl+Alt+Super+W");
        EXPECT_EQ(first->binding(DesktopShortcutAction::cleanScreen)->title(), "Ctrl+Alt+Super+Esc");
        EXPECT_FALSE(first->binding(DesktopShortcutAction::mainWindow));
        EXPECT_FALSE(store->value("settings.shortcut.1.v1")); // defaults are not written back

        // Clearing has to be stored as an explicit off flag. Merely removing the value would look
        // like a binding that was never set, and the default would return at the next start.
        first->set(std::nullopt, DesktopShortcutAction::stayAwake);
        first->set(Binding {40, Binding::control | Binding::option, "K"}, DesktopShortcutAction::mainWindow);
        // Same keys as another action, even with another character: refused, nothing stored.
        first->set(Binding {40, Binding::control | Binding::option, "Q"}, DesktopShortcutAction::fanCooling);
        EXPECT_EQ(
            first->failures().at(DesktopShortcutAction::fanCooling), "This shortcut is already used by another tool.");
        EXPECT_FALSE(first->binding(DesktopShortcutAction::fanCooling));
        // An invalid binding changes nothing and says nothing.
        first->set(Binding {40, Binding::command, "K"}, DesktopShortcutAction::mainWindow);
        // Still the binding set above: the refused Super+K neither replaced nor cleared it.
        EXPECT_EQ(first->binding(DesktopShortcutAction::mainWindow)->title(), "Ctrl+Alt+K");
    }
    // Corrupt stored data is off, never the default.
    ASSERT_TRUE(store->setValue("settings.shortcut.2.v1", PlistData {"{not json"}));
    auto second = controller();
    EXPECT_FALSE(second->binding(DesktopShortcutAction::stayAwake)); // cleared stays off
    EXPECT_FALSE(store->value("settings.shortcut.1.v1"));
    EXPECT_EQ(*store->value("settings.shortcut.1.v1.off")->get<bool>(), true);
    EXPECT_FALSE(second->binding(DesktopShortcutAction::cleanScreen));
    EXPECT_EQ(second->binding(DesktopShortcutAction::mainWindow)->title(), "Ctrl+Alt+K");
    // Setting a binding writes the flag too, as false, so an earlier clearing cannot hide it.
    EXPECT_EQ(*store->value("settings.shortcut.3.v1.off")->get<bool>(), false);
}

TEST_F(ShortcutTest, RegistersInActionOrderOnlyWhileStarted)
{
    log.taken.insert(0xff1b); // Escape, held by another client
    auto shortcuts = controller();
    shortcuts->set(Binding {40, Binding::control | Binding::option, "K"}, DesktopShortcutAction::fanCooling);
    EXPECT_TRUE(log.calls.empty()); // stored while stopped, registered at start
    shortcuts->start();
    // The second start must do nothing; the list below has a single "start" and no grab twice.
    shortcuts->start();
    const auto c = std::to_string(coc);
    const auto co = std::to_string(Binding::control | Binding::option);
    // Each grab names the action's number, the keysym and the binding's own modifier mask. 119 is
    // a lower case w, 65307 is Escape (0xff1b) and 107 is k. Action 3, the main window, has no
    // binding and is left out, and the refusal of action 2 does not keep action 4 from being
    // tried.
    EXPECT_EQ(
        log.calls, (std::vector<std::string> {"start", "grab 1 119 " + c, "grab 2 65307 " + c, "grab 4 107 " + co}));
    EXPECT_EQ(shortcuts->failures().at(DesktopShortcutAction::cleanScreen),
        "Another app or the system is using this shortcut. Choose another.");
    EXPECT_TRUE(shortcuts->binding(DesktopShortcutAction::cleanScreen)); // kept, stored and shown
    shortcuts->stop();
    // Drops the earlier calls together with the stop, so that only the restart is counted.
    log.calls.clear();
    shortcuts->start();
    // One start and three grabs: the shortcut refused before is tried again, since the other
    // client may have let go of it.
    EXPECT_EQ(log.calls.size(), 4u);
}

TEST_F(ShortcutTest, UnavailableHotKeysExplainThemselvesUnderEveryBoundAction)
{
    log.startStatus = -1;
    auto shortcuts = controller();
    shortcuts->start();
    EXPECT_FALSE(shortcuts->isStarted());
    EXPECT_EQ(shortcuts->failures().at(DesktopShortcutAction::stayAwake), "Shortcuts aren't available right now (-1).");
    // Only the two actions with default bindings get the message; the main window and fan cooling
    // have no binding and so nothing to explain.
    EXPECT_EQ(shortcuts->failures().size(), 2u);
}

TEST_F(ShortcutTest, RecorderTakesEveryKeyWhileRecording)
{
    auto shortcuts = controller();
    // Declared after the controller and so destroyed before it, along with the recorder, which
    // refers to the controller.
    QWidget window;
    auto *quit = new QAction(&window);
    // This action is the probe: it fires whenever Ctrl+Q gets past the recorder to the window's
    // shortcuts.
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    window.addAction(quit);
    int quits = 0;
    QObject::connect(quit, &QAction::triggered, [&quits] { ++quits; });
    auto *recorder = new ShortcutRecorder(*shortcuts, DesktopShortcutAction::mainWindow, &window);
    window.show();
    window.activateWindow();
    // Qt runs a window's shortcuts only while that window is active, so without this the probe
    // could stay silent for the wrong reason.
    QApplication::setActiveWindow(&window);
    test::settleViews();
    auto *button = recorder->findChild<QPushButton *>("qv-shortcut-record");
    const QLabel *note = recorder->findChild<QLabel *>("qv-shortcut-note");
    ASSERT_TRUE(button && note);
    EXPECT_EQ(button->text(), "Off");
    EXPECT_EQ(button->accessibleName(), "Open Quarnvel shortcut");

    button->click();
    EXPECT_EQ(button->text(), "Press shortcut…");
    EXPECT_EQ(note->text(), "Use at least two of Ctrl, Alt and Super. Escape cancels.");
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier); // one modifier: ignored, and no quit
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(recorder->isRecording());
    // With only Shift held, Escape cannot be a binding, so it ends the recording and leaves the
    // action as it was, here Off.
    QTest::keyClick(&window, Qt::Key_Escape, Qt::ShiftModifier); // cancels
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(button->text(), "Off");

    button->click();
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    // A valid combination ends the recording by itself; no second click on the button is needed.
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(button->text(), "Ctrl+Alt+K");
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier); // no longer recording: the menu acts
    EXPECT_EQ(quits, 1);

    // The combination of another action is refused under the button once recording ends.
    button->click();
    // This is the default of the stay awake action. It counts as taken although nothing in this
    // test has set or stored it.
    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    EXPECT_EQ(note->text(), "This shortcut is already used by another tool.");
    ASSERT_TRUE(test::clickWhenEnabled(recorder->findChild<QPushButton *>("qv-shortcut-clear")));
    EXPECT_EQ(button->text(), "Off");
}

} // namespace
} // namespace quarnvel
