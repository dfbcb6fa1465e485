#include "AnalyzePageFixture.h"
#include "analyze/controller/AnalyzeController.h"
#include "analyze/controller/AnalyzeResultCache.h"
#include "platform/HomeLayout.h"
#include "support/qt/KeyboardDrive.h"
#include "ui/QVFocusRing.h"
#include "ui/QVKeyboardFocus.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel::test {
namespace {

// Whether the keyboard's focus is on control, wearing the ring.
bool focusedWithRing(const QWidget *control)
{
    const QVFocusRing *ring = QVKeyboardFocus::ring();
    return control && QApplication::focusWidget() == control && ring && ring->widget() == control && ring->isVisible();
}

// The sidebar footer's controls change under the keyboard: Stop sizing and Scan longer take
// each other's place with the focus and its ring, also past the skipped folders' link; when
// sizing ends, focus goes to what is left, or with nothing left to press Tab goes on from the
// footer rather than from the window's first control.
TEST(AnalyzeFooterFocusTest, FocusStaysOnTheFootersControlAcrossItsChanges)
{
    for (const bool skipped : {true, false}) {
        const std::string where = skipped ? "with skipped folders" : "without";
        AnalyzePageFixture f;
        const AnalyzeResultCache cache
            = AnalyzeResultCache::inDataFolder(HomeLayout::forHome(f.support / "home", ::getuid()));
        f.make(cache);
        AnalyzePage &page = f.open();
        const AnalyzeLocation whole = AnalyzeLocation::wholeDisk();
        const auto answer = [&](std::size_t call, bool limited) {
            AnalyzeScanResult result = folderResult(whole, 5, limited);
            if (skipped)
                result.issues.push_back({"/w/private", AnalyzeIssueKind::protected_, "Operation not permitted", {}});
            f.scans.answer(call, result);
        };
        ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 1; })) << where;
        answer(0, true);
        // The automatic refinement of the limited result runs until it is stopped.
        ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 2 && f.controller().refining(); })) << where;
        ASSERT_TRUE(
            waitUntil([&] { return cache.loadFolderResult(whole, toString(AnalyzeMode::currentFolder)).has_value(); }));
        settleViews();
        const auto control = [&](const char *identifier) {
            const QList<QPushButton *> found = shown<QPushButton>(page, QString::fromLatin1(identifier));
            return found.size() == 1 ? found.front() : nullptr;
        };

        QPushButton *stop = control("qv-analyze-stop-sizing");
        ASSERT_TRUE(stop) << where;
        ASSERT_TRUE(tabTo(*stop)) << where;
        pressKey(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return control("qv-analyze-scan-longer") != nullptr; })) << where;
        settleViews();
        EXPECT_TRUE(focusedWithRing(control("qv-analyze-scan-longer")))
            << where << ": Scan longer comes in Stop sizing's place";

        pressKey(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 3 && control("qv-analyze-stop-sizing"); })) << where;
        settleViews();
        stop = control("qv-analyze-stop-sizing");
        EXPECT_TRUE(focusedWithRing(stop)) << where << ": Stop sizing comes in Scan longer's place; focus on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
        const QList<QWidget *> order = QVKeyboardFocus::readingOrder(*page.window());
        ASSERT_TRUE(order.contains(stop)) << where;
        QWidget *after = order.value(order.indexOf(stop) + 1);

        answer(2, false);
        ASSERT_TRUE(f.settled()) << where;
        settleViews();
        ASSERT_FALSE(control("qv-analyze-stop-sizing")) << where;
        ASSERT_FALSE(control("qv-analyze-scan-longer")) << where;
        if (skipped) {
            EXPECT_TRUE(focusedWithRing(control("qv-analyze-skipped"))) << where;
        } else {
            pressKey(Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), after) << where << ": Tab goes on from the footer";
        }
    }
}

// Sizing ends while the pointer rests on "Stop sizing": nothing in the footer moves under it,
// so a click meant for Stop sizing never opens the skipped folders; what comes and goes is
// laid out once the pointer leaves the footer.
TEST(AnalyzeFooterFocusTest, TheFootersControlsStayUnderThePointerWhileItChanges)
{
    AnalyzePageFixture f;
    f.make();
    AnalyzePage &page = f.open();
    const auto answer = [&](std::size_t call) {
        AnalyzeScanResult result = folderResult(AnalyzeLocation::wholeDisk(), 5, true);
        result.issues.push_back({"/w/private", AnalyzeIssueKind::protected_, "Operation not permitted", {}});
        f.scans.answer(call, result);
    };
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 1; }));
    answer(0);
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 2 && f.controller().refining(); }));
    settleViews();
    auto *footer = only<QWidget>(page, QStringLiteral("qv-analyze-footer"));
    ASSERT_TRUE(footer);
    const auto control = [&](const char *identifier) {
        const QList<QPushButton *> found = shown<QPushButton>(page, QString::fromLatin1(identifier));
        return found.size() == 1 ? found.front() : nullptr;
    };
    const auto placeOf = [&](const QWidget *widget) { return QRect(widget->mapTo(&page, QPoint()), widget->size()); };
    QPushButton *stop = control("qv-analyze-stop-sizing");
    QPushButton *skipped = control("qv-analyze-skipped");
    ASSERT_TRUE(stop && skipped);
    const QRect stopPlace = placeOf(stop);
    const QRect skippedPlace = placeOf(skipped);

    QEnterEvent enter(QPointF(stop->mapTo(footer, stop->rect().center())), QPointF(), QPointF());
    QApplication::sendEvent(footer, &enter);
    answer(1);
    ASSERT_TRUE(f.settled());
    settleViews();
    EXPECT_FALSE(control("qv-analyze-stop-sizing"));
    EXPECT_EQ(placeOf(skipped), skippedPlace) << "the skipped folders' link moved under the pointer";
    EXPECT_FALSE(placeOf(skipped).contains(stopPlace.center())) << "Stop sizing's place opens the skipped folders";

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(footer, &leave);
    settleViews();
    EXPECT_TRUE(control("qv-analyze-scan-longer")) << "the longer scan is offered once the pointer left";
    EXPECT_TRUE(control("qv-analyze-skipped"));
    EXPECT_FALSE(control("qv-analyze-stop-sizing"));
}

} // namespace
} // namespace quarnvel::test
