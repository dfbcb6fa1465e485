#include "ProductionApp.h"

#include "analyze/controller/AnalyzeController.h"
#include "app/AppWindow.h"
#include "apps/controller/AppsController.h"
#include "status/controller/StatusController.h"
#include "ui/AppNavigation.h"
#include "ui/QVFocusRing.h"
#include "ui/QVKeyboardFocus.h"
#include "ui/ScopeTopic.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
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

// Whether the work the shown page started has ended, each end changing the page under
// whatever has focus: Analyze's scan and the longer one it queues when the scan reached its
// limit; the Software page's list, update check or startup scan, whose refusal of the
// temporary home opens an alert; and the first Status sample, which shows the cards and the
// processes in place of the loading line.
[[nodiscard]] bool pageSettled(test::ProductionApp &app)
{
    AppModel &model = app.delegate->model();
    const bool ended = QTest::qWaitFor(
        [&] {
            const AnalyzeController *analyze = model.analyze();
            const bool sampled = model.navigation().page() != AppPage::status || model.status().snapshot();
            return (!analyze || (!analyze->isBusy() && !analyze->refinementQueued())) && !model.apps().isBusy()
                && sampled;
        },
        120'000);
    test::settleViews();
    return ended;
}

[[nodiscard]] bool showPage(test::ProductionApp &app, AppPage page)
{
    app.delegate->model().navigation().setPage(page);
    return pageSettled(app);
}

// The alert a page's work opened over window, if one is open.
QMessageBox *openAlert(QWidget &window)
{
    for (QMessageBox *alert : window.findChildren<QMessageBox *>())
        if (alert->isVisible())
            return alert;
    return nullptr;
}

// Closes alert as the user does, with its "OK".
void dismiss(QMessageBox &alert)
{
    ASSERT_TRUE(test::clickWhenEnabled(alert.findChild<QAbstractButton *>(alert.objectName() + "-ok")));
    test::settleViews();
}

// Tab once round window from where its focus is, until it comes back: the controls in the
// order Tab reached them. (Tab passes over the unchosen buttons of a segmented control.)
QList<QWidget *> tabStops(QWidget &window)
{
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    test::settleViews();
    QList<QWidget *> stops {QApplication::focusWidget()};
    const qsizetype most = QVKeyboardFocus::readingOrder(window).size();
    while (stops.size() < most && stops.back()) {
        QTest::keyClick(stops.back(), Qt::Key_Tab);
        test::settleViews();
        if (QApplication::focusWidget() == stops.front())
            break;
        stops << QApplication::focusWidget();
    }
    return stops;
}

// Tab reads each column top to bottom: within the window's sidebar, within the side column
// a page has, and within the page or sheet beside them, no stop lies wholly above the one
// before it.
void expectTopToBottom(const QList<QWidget *> &stops, QWidget &window, const std::string &screen)
{
    const auto place = [&](QWidget *stop) { return QRect(stop->mapTo(&window, QPoint(0, 0)), stop->size()); };
    const auto column = [](QWidget *stop) {
        for (QWidget *holder = stop; holder; holder = holder->parentWidget())
            if (holder->inherits("quarnvel::QVSidebar") || holder->inherits("quarnvel::AnalyzeSidebar"))
                return holder;
        return static_cast<QWidget *>(nullptr);
    };
    for (qsizetype at = 1; at < stops.size(); ++at) {
        QWidget *before = stops[at - 1];
        QWidget *stop = stops[at];
        ASSERT_TRUE(before && stop) << screen;
        if (column(before) == column(stop)) {
            EXPECT_GE(place(stop).bottom(), place(before).top())
                << screen << ": " << stop->objectName().toStdString() << " above "
                << before->objectName().toStdString() << ", Tab went back up";
        }
    }
}

// Tab follows reading order on the shell, the top links before the page below them, and on
// every sheet from where it opens, Settings' "Close" before the sections under it.
TEST(KeyboardFocus, TabReadsTheShellAndEverySheetTopToBottom)
{
    test::ProductionApp app;
    app.launch();
    QMainWindow &window = app.window();
    for (AppPage page : allAppPages) {
        ASSERT_TRUE(showPage(app, page));
        if (page == AppPage::analyze) {
            EXPECT_EQ(app.disksMenu(), (QStringList {"Whole disk", "Backup"})) << "no Disks menu to Tab to";
        }
        if (QMessageBox *alert = openAlert(window))
            dismiss(*alert);
        const std::string screen = "page " + toString(page).toStdString();
        const QList<QWidget *> order = QVKeyboardFocus::readingOrder(window);
        ASSERT_FALSE(order.isEmpty()) << screen;
        order.front()->setFocus(Qt::TabFocusReason);
        const QList<QWidget *> stops = tabStops(window);
        const auto reached = [&](const char *name) {
            return std::ranges::find_if(stops, [&](QWidget *stop) { return stop && stop->objectName() == name; })
                - stops.begin();
        };
        const qsizetype tools = reached("qv-tools-menu");
        ASSERT_LT(tools, stops.size()) << screen;
        EXPECT_EQ(reached("qv-clean-recover"), tools + 1) << screen;
        expectTopToBottom(stops, window, screen);
    }
    auto *root = window.findChild<AppWindow *>();
    ASSERT_TRUE(root);
    for (ScopeTopic topic : allScopeTopics) {
        app.delegate->model().present(topic);
        test::settleViews();
        QDialog *sheet = root->openSheet();
        ASSERT_TRUE(sheet) << toString(topic).toStdString();
        const std::string screen = "sheet " + toString(topic).toStdString();
        const QList<QWidget *> stops = tabStops(*sheet);
        ASSERT_FALSE(stops.isEmpty()) << screen;
        EXPECT_EQ(stops.front(), QVKeyboardFocus::readingOrder(*sheet).front()) << screen;
        expectTopToBottom(stops, *sheet, screen);
        if (topic == ScopeTopic::settings) {
            ASSERT_GE(stops.size(), 2) << screen;
            EXPECT_EQ(stops[0]->objectName(), "qv-settings-close");
            EXPECT_EQ(stops[1]->objectName(), "qv-settings-section");
        }
        app.delegate->model().navigation().setScope(std::nullopt);
        test::settleViews();
    }
}

TEST(KeyboardFocus, EveryPageAndSheetShowsWhereTabIs)
{
    test::ProductionApp app;
    app.launch();
    QMainWindow &window = app.window();
    AppNavigation &navigation = app.delegate->model().navigation();
    auto *root = window.findChild<AppWindow *>();
    ASSERT_TRUE(root);
    // An alert the page opened is read first, and closed, before Tab goes on in the page.
    const auto readPage = [&](const QString &screen) {
        if (QMessageBox *alert = openAlert(window)) {
            tabRound(*alert, screen + QStringLiteral(" alert"));
            dismiss(*alert);
        }
        tabRound(window, screen);
    };
    for (AppPage page : allAppPages) {
        ASSERT_TRUE(showPage(app, page));
        if (page == AppPage::analyze) {
            EXPECT_EQ(app.disksMenu(), (QStringList {"Whole disk", "Backup"})) << "no Disks menu to Tab to";
        }
        readPage(QStringLiteral("page ") + toString(page));
    }
    // Each section of the Software page.
    navigation.setPage(AppPage::software);
    const std::pair<AppsSection, const char *> sections[]
        = {{AppsSection::uninstall, "uninstall"}, {AppsSection::updates, "updates"}, {AppsSection::startup, "startup"}};
    for (const auto &[section, name] : sections) {
        app.delegate->model().apps().setSection(section);
        ASSERT_TRUE(pageSettled(app)) << name;
        readPage(QStringLiteral("software section ") + name);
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
