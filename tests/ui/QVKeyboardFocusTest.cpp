/*
 * Drives real windows with key and mouse events to test where Tab goes, which focus gets a visible
 * ring, and which controls Return presses. Focus belongs to the active window, so each test shows
 * its window and waits for activation before sending keys. Views are settled after an event before
 * focus or ring is read. How focus arrived matters throughout: tests that need keyboard focus set
 * it with the Tab reason or press Tab, and clicks serve as the contrast.
 */
#include "ui/QVKeyboardFocus.h"

#include "support/qt/ViewQueries.h"
#include "ui/QVFocusRing.h"
#include "ui/QVSwitch.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

// A window whose controls were made in another order than they read: Tab must follow the
// page, not the order of construction.
struct Form {
    // The controls start without this window as parent; adding them to its layouts hands them
    // over, and the window deletes them when the form goes.
    QWidget window;
    QPushButton *done = new QPushButton(QStringLiteral("Done"));
    QLineEdit *name = new QLineEdit;
    QVSwitch *toggle = new QVSwitch(QStringLiteral("Toggle"));
    QPushButton *back = new QPushButton(QStringLiteral("Back"));
    QWidget *side = new QWidget;
    QPushButton *sideFirst = new QPushButton(QStringLiteral("First"), side);
    QPushButton *sideSecond = new QPushButton(QStringLiteral("Second"), side);

    // Activation is checked with EXPECT because ASSERT cannot be used in a constructor. A form
    // that failed to activate therefore goes on, and later focus checks fail too.
    Form()
    {
        window.resize(500, 300);
        auto *grid = new QGridLayout(&window);
        auto *column = new QVBoxLayout(side);
        column->addWidget(sideFirst);
        column->addWidget(sideSecond);
        grid->addWidget(side, 0, 0, 3, 1); // a column beside the rows reads first, as a whole
        grid->addWidget(back, 0, 1);
        grid->addWidget(name, 0, 2);
        grid->addWidget(toggle, 1, 1);
        grid->addWidget(done, 2, 2);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        test::settleViews();
    }

    [[nodiscard]] QList<QWidget *> reading() const { return {sideFirst, sideSecond, back, name, toggle, done}; }
};

// Sends the key to the widget that has focus now, so one must have it before the call, and returns
// the widget that has it afterwards. Going back uses Backtab with Shift, the pair Qt reports for
// Shift+Tab.
QWidget *pressTab(bool forward = true)
{
    QWidget *from = QApplication::focusWidget();
    QTest::keyClick(from, forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
    test::settleViews();
    return QApplication::focusWidget();
}

TEST(QVKeyboardFocus, TabFollowsReadingOrderAndComesRound)
{
    Form form;
    EXPECT_EQ(QVKeyboardFocus::readingOrder(form.window), form.reading());
    form.sideFirst->setFocus(Qt::TabFocusReason);
    QList<QWidget *> visited {QApplication::focusWidget()};
    // The starting control is already in the list, so six controls take five presses; a sixth
    // would wrap round.
    for (int step = 1; step < form.reading().size(); ++step)
        visited << pressTab();
    EXPECT_EQ(visited, form.reading());
    EXPECT_EQ(pressTab(), form.sideFirst); // round again from the end
    EXPECT_EQ(pressTab(false), form.done); // and back
    EXPECT_EQ(pressTab(false), form.toggle);

    // A hidden or disabled control is passed over.
    form.toggle->setEnabled(false);
    form.name->hide();
    form.back->setFocus(Qt::TabFocusReason);
    // Both controls between Back and Done are out of play, one hidden and one disabled, so a
    // single press crosses them.
    EXPECT_EQ(pressTab(), form.done);
}

TEST(QVKeyboardFocus, OnlyKeyboardFocusWearsTheRing)
{
    Form form;
    form.back->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(pressTab(), form.name);
    QVFocusRing *ring = QVKeyboardFocus::ring();
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->widget(), form.name);
    EXPECT_TRUE(ring->isVisible());
    // The ring stands just outside the control and is drawn there.
    const QRect control = form.name->geometry();
    const QRect around = ring->geometry();
    EXPECT_TRUE(around.contains(control) && around != control);
    const QImage drawn = form.window.grab().toImage();
    // Samples the middle of the ring's top edge: halfway across the control and half the ring's
    // width below the ring's outer top, which lies above the field itself.
    const QColor line = drawn.pixelColor(control.center().x(), around.top() + QVFocusRing::width / 2);
    EXPECT_GT(line.lightness(), 200) << "no ring above the field";

    // A click moves focus without a ring; Tab brings it back.
    QTest::mouseClick(form.done, Qt::LeftButton);
    test::settleViews();
    EXPECT_EQ(QApplication::focusWidget(), form.done);
    EXPECT_FALSE(QVKeyboardFocus::ring());
    // The control before Done in reading order is the switch, so stepping back must land there
    // with a ring.
    pressTab(false);
    ASSERT_TRUE(QVKeyboardFocus::ring());
    EXPECT_EQ(QVKeyboardFocus::ring()->widget(), form.toggle);

    // The control with the ring goes away; the next one still gets it.
    delete form.toggle;
    // Deleting the switch also took it out of its parent, so the window will not delete it again;
    // clearing the pointer keeps the form from holding a dangling one.
    form.toggle = nullptr;
    test::settleViews();
    form.back->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(pressTab(), form.name);
    ASSERT_TRUE(QVKeyboardFocus::ring());
    EXPECT_EQ(QVKeyboardFocus::ring()->widget(), form.name);
}

// A pressed control that hides or turns off hands focus on: the ring follows only where the
// keyboard pressed it, as a click moves focus without a ring.
TEST(QVKeyboardFocus, FocusPassedOnByAGoneControlWearsTheRingOnlyAfterTheKeyboard)
{
    struct Case {
        const char *name;
        bool byKeyboard;
        void (*goAway)(QWidget &);
    };
    const Case cases[] = {
        {"clicked, then hidden", false, [](QWidget &control) { control.hide(); }},
        {"clicked, then turned off", false, [](QWidget &control) { control.setEnabled(false); }},
        {"pressed from the keyboard, then hidden", true, [](QWidget &control) { control.hide(); }},
        {"pressed from the keyboard, then turned off", true, [](QWidget &control) { control.setEnabled(false); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Form form;
        // The button goes away inside its own click handler, while the press is still being
        // handled. The captured case and form both outlive the connection's use.
        QObject::connect(form.back, &QPushButton::clicked, form.back, [&c, &form] { c.goAway(*form.back); });
        if (c.byKeyboard) {
            // The second side button comes just before Back in reading order, so one Tab reaches
            // Back as a user would, with keyboard focus.
            form.sideSecond->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(pressTab(), form.back);
            QTest::keyClick(form.back, Qt::Key_Space);
        } else
            QTest::mouseClick(form.back, Qt::LeftButton);
        test::settleViews();
        QWidget *focused = QApplication::focusWidget();
        // The ring is compared with whichever control received focus, so the test does not fix
        // which one that is; it must exist and differ from the button that went away.
        ASSERT_TRUE(focused && focused != form.back) << "focus stayed on the gone control";
        if (c.byKeyboard) {
            ASSERT_TRUE(QVKeyboardFocus::ring());
            EXPECT_EQ(QVKeyboardFocus::ring()->widget(), focused);
        } else
            EXPECT_FALSE(QVKeyboardFocus::ring()) << "on " << focused->metaObject()->className();
    }
}

TEST(QVKeyboardFocus, ATextEditorKeepsItsTabAndAPageKeepsNoRing)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *editor = new QPlainTextEdit;
    auto *after = new QPushButton(QStringLiteral("After"));
    auto *page = new QWidget;
    // The page has to accept Tab focus, or the missing ring would prove nothing; the property
    // alone is meant to hold the ring back.
    page->setFocusPolicy(Qt::StrongFocus);
    page->setProperty(QVKeyboardFocus::noRingProperty, true);
    page->setMinimumHeight(40);
    layout->addWidget(editor);
    layout->addWidget(after);
    layout->addWidget(page);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    test::settleViews();
    editor->setFocus(Qt::TabFocusReason);
    // A plain text edit takes Tab as input by default, so focus stays and the text gains a tab
    // character.
    EXPECT_EQ(pressTab(), editor);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("\t"));
    after->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(pressTab(), page);
    EXPECT_FALSE(QVKeyboardFocus::ring());
}

// Return presses the focused button as Space does, also a tab-like button that stays down; a
// check box, radio button or switch keeps Space alone.
TEST(QVKeyboardFocus, ReturnPressesTheFocusedButtonButTurnsNoSwitch)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *push = new QPushButton(QStringLiteral("Scan"));
    auto *tab = new QPushButton(QStringLiteral("Updates"));
    tab->setCheckable(true);
    auto *box = new QCheckBox(QStringLiteral("Keep chats"));
    auto *radio = new QRadioButton(QStringLiteral("Trash"));
    auto *toggle = new QVSwitch(QStringLiteral("Stay awake"));
    // The list type is spelled out because the controls have different classes and no common type
    // could be deduced from them.
    for (QWidget *control : std::initializer_list<QWidget *> {push, tab, box, radio, toggle})
        layout->addWidget(control);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    test::settleViews();

    struct Case {
        QAbstractButton *button;
        Qt::Key key;
        bool presses;
    };
    const Case cases[] = {
        {push, Qt::Key_Return, true},
        {push, Qt::Key_Enter, true},
        {tab, Qt::Key_Return, true},
        {box, Qt::Key_Return, false},
        {radio, Qt::Key_Return, false},
        {toggle, Qt::Key_Return, false},
        {toggle, Qt::Key_Space, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button->text().toStdString() + (c.key == Qt::Key_Space ? " Space" : " Return"));
        c.button->setFocus(Qt::TabFocusReason);
        // A new spy for each case starts counting at zero, so presses from earlier rows do not add
        // up.
        QSignalSpy clicked(c.button, &QAbstractButton::clicked);
        // The keypad's Enter arrives with the keypad modifier, unlike Return, and must press the
        // button just the same.
        QTest::keyClick(c.button, c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        test::settleViews();
        EXPECT_EQ(clicked.count(), c.presses ? 1 : 0);
    }
    // This button got one press in the table, so it went from up to down once and stayed there.
    EXPECT_TRUE(tab->isChecked());
}

} // namespace
} // namespace quarnvel
