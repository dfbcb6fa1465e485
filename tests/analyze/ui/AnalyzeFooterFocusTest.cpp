#include "AnalyzePageFixture.h"
#include "analyze/controller/AnalyzeController.h"
#include "analyze/controller/AnalyzeResultCache.h"
#include "platform/HomeLayout.h"
#include "support/qt/KeyboardDrive.h"
#include "ui/QVFocusRing.h"
#include "ui/QVKeyboardFocus.h"

#include <QApplication>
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

} // namespace
} // namespace quarnvel::test
