#pragma once

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <ostream>

// Readable failures for Qt text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace quarnvel::test {

// Runs what the views queued: first loads, deferred deletions of replaced widgets, and the
// showing of widgets that a layout took in while its parent was visible.
inline void settleViews()
{
    for (int round = 0; round < 2; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The widgets named identifier that the user can see inside root.
template <typename Widget> QList<Widget *> shown(const QWidget &root, const QString &identifier)
{
    QList<Widget *> visible;
    for (Widget *widget : root.findChildren<Widget *>(identifier)) {
        if (widget->isVisibleTo(&root))
            visible << widget;
    }
    return visible;
}

// The one visible widget named identifier, or null with a test failure.
template <typename Widget> Widget *only(const QWidget &root, const QString &identifier)
{
    const QList<Widget *> found = shown<Widget>(root, identifier);
    EXPECT_EQ(found.size(), 1) << identifier.toStdString();
    return found.size() == 1 ? found.front() : nullptr;
}

// The text of the one visible label named identifier, or empty with a test failure.
inline QString textOf(const QWidget &root, const QString &identifier)
{
    const QLabel *label = only<QLabel>(root, identifier);
    return label ? label->text() : QString();
}

// The text of the one visible button named identifier, or empty with a test failure.
inline QString buttonTextOf(const QWidget &root, const QString &identifier)
{
    const QAbstractButton *button = only<QAbstractButton>(root, identifier);
    return button ? button->text() : QString();
}

// Clicks button once it can be pressed, as a user waits for a greyed button: work the page
// still ends (a reload after an alert) may keep it off for a while. Fails without clicking
// when there is no button, or it goes away or stays off; callers assert the result, so a
// test ends where its click could not happen.
[[nodiscard]] inline testing::AssertionResult clickWhenEnabled(QAbstractButton *button)
{
    if (!button)
        return testing::AssertionFailure() << "no button to click";
    const QPointer<QAbstractButton> held(button);
    const QString name = button->objectName();
    if (!QTest::qWaitFor([&] { return !held || held->isEnabled(); }, 60'000))
        return testing::AssertionFailure() << name.toStdString() << " stayed off";
    if (!held)
        return testing::AssertionFailure() << name.toStdString() << " went away";
    held->click();
    settleViews();
    return testing::AssertionSuccess();
}

// Whether widget draws as a capsule: its top-left corner, three points in, lies outside the
// shape that fills the middle of its top edge. Drawn over its parent, as the user sees it.
inline bool drawnAsCapsule(QWidget &widget)
{
    QWidget *parent = widget.parentWidget();
    const QImage image = (parent ? parent->grab(widget.geometry()) : widget.grab()).toImage();
    return !image.isNull() && image.pixel(3, 3) != image.pixel(image.width() / 2, 3);
}

// Draws widget into the build folder's screenshots, where anyone can look at it.
inline void saveScreenshot(QWidget &widget, const QString &name)
{
    const QString folder = QStringLiteral(QUARNVEL_BUILD_DIR "/screenshots/");
    QDir().mkpath(folder);
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull()) << name.toStdString();
    ASSERT_TRUE(image.save(folder + name + ".png")) << name.toStdString();
}

} // namespace quarnvel::test
