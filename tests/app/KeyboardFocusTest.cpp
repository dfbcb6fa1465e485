#include "ProductionApp.h"

#include "analyze/controller/AnalyzeController.h"
#include "app/PreviewRoot.h"
#include "apps/controller/AppsController.h"
#include "ui/PreviewNavigation.h"
#include "ui/QVFocusRing.h"
#include "ui/QVKeyboardFocus.h"
#include "ui/ScopeTopic.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

// What a screen reader calls widget.
QString accessibleName(QWidget &widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// Tab once round window's controls: every stop is the next control in reading order, one
// the user sees and a screen reader names, and wears the ring.
void tabRound(QWidget &window, const QString &screen)
{
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << screen.toStdString();
    test::settleViews();
    const qsizetype stops = QVKeyboardFocus::readingOrder(window).size();
    ASSERT_GT(stops, 0) << screen.toStdString();
    QWidget *start = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keyClick(start, Qt::Key_Tab);
    test::settleViews();
    for (qsizetype step = 0; step < stops; ++step) {
        // Pages change while focus moves (a scan ends, a list scrolls): the order is read anew.
        const QList<QWidget *> order = QVKeyboardFocus::readingOrder(window);
        QWidget *focused = QApplication::focusWidget();
        ASSERT_TRUE(focused) << screen.toStdString();
        const std::string where = screen.toStdString() + " › " + focused->objectName().toStdString() + " ("
            + focused->metaObject()->className() + ")";
        ASSERT_TRUE(order.contains(focused)) << where;
        EXPECT_TRUE(focused->isVisible()) << where;
        EXPECT_FALSE(focused->size().isEmpty()) << where;
        EXPECT_FALSE(accessibleName(*focused).isEmpty()) << where;
        QVFocusRing *ring = QVKeyboardFocus::ring();
        ASSERT_TRUE(ring) << where;
        EXPECT_EQ(ring->widget(), focused) << where;
        EXPECT_TRUE(ring->isVisible()) << where;
        QTest::keyClick(focused, Qt::Key_Tab);
        test::settleViews();
        if (QVKeyboardFocus::readingOrder(window) == order) {
            EXPECT_EQ(QApplication::focusWidget(), order.at((order.indexOf(focused) + 1) % order.size())) << where;
        }
    }
}

TEST(KeyboardFocus, EveryPageAndSheetShowsWhereTabIs)
{
    test::ProductionApp app;
    app.launch();
    QMainWindow &window = app.window();
    PreviewNavigation &navigation = app.delegate->model().navigation();
    auto *root = window.findChild<PreviewRoot *>();
    ASSERT_TRUE(root);
    for (PreviewPage page : allPreviewPages) {
        navigation.setPage(page);
        // The scan Analyze starts ends first: its end swaps the page under whatever has focus.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const AnalyzeController *analyze = app.delegate->model().analyze();
                return !analyze || !analyze->isBusy();
            },
            120'000));
        test::settleViews();
        tabRound(window, QStringLiteral("page ") + toString(page));
    }
    // Each section of the Software page.
    navigation.setPage(PreviewPage::software);
    const std::pair<AppsSection, const char *> sections[]
        = {{AppsSection::uninstall, "uninstall"}, {AppsSection::updates, "updates"}, {AppsSection::startup, "startup"}};
    for (const auto &[section, name] : sections) {
        app.delegate->model().apps().setSection(section);
        test::settleViews();
        tabRound(window, QStringLiteral("software section ") + name);
    }
    for (ScopeTopic topic : allScopeTopics) {
        app.delegate->model().present(topic);
        test::settleViews();
        QDialog *sheet = root->openSheet();
        ASSERT_TRUE(sheet) << toString(topic).toStdString();
        tabRound(*sheet, QStringLiteral("sheet ") + toString(topic));
        navigation.setScope(std::nullopt);
        test::settleViews();
    }
}

} // namespace
} // namespace quarnvel
