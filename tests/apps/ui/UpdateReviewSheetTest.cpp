#include "../controller/AppsUpdatesFake.h"
#include "apps/ui/AppsUpdateTexts.h"
#include "foundation/qt/ShownText.h"
#include "support/qt/ViewQueries.h"
#include "ui/QVNameLabel.h"
#include "ui/ToolReviewSheet.h"

#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

// A Flatpak as the check lists it: no versions known, its desktop entry as its place.
AppsUpdateEntry flatpakEntry(int index)
{
    AppsUpdateEntry entry = test::updateEntry("Hello Flatpak " + std::to_string(index));
    entry.id = "/home/me/.local/share/flatpak/exports/share/applications/org.test.Hello" + std::to_string(index)
        + ".desktop";
    entry.application.id = entry.id;
    entry.application.url = entry.id;
    entry.installedVersion.reset();
    entry.availableVersion.reset();
    return entry;
}

// Each update shows as its name and versions over its place: every line of every update can
// be read in the sheet, scrolled to where the list is taller than the sheet allows.
TEST(UpdateReviewSheet, EveryLineOfEveryUpdateIsReadable)
{
    struct Case {
        const char *name;
        int flatpaks;
        int bundles;
        bool scrolls;
    };
    const Case cases[] = {
        {"one Flatpak", 1, 0, false},
        {"one bundle", 0, 1, false},
        {"three Flatpaks", 3, 0, false},
        {"five of both", 3, 2, false},
        {"twelve of both", 6, 6, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppsUpdateReview review;
        for (int i = 0; i < c.flatpaks; ++i)
            review.plans.emplace_back().entry = flatpakEntry(i);
        for (int i = 0; i < c.bundles; ++i)
            review.plans.emplace_back().entry = test::updateEntry("Bundle " + std::to_string(i));
        QStringList lines;
        for (const std::string &line : AppsUpdateTexts::reviewLines(review))
            lines << shownText(line);
        ToolReviewSheet sheet(
            "Update these?", "Quit the apps first.", lines, "Update", [] {}, [] {});
        sheet.show();
        test::settleViews();

        QScrollArea *area = sheet.pathList();
        EXPECT_EQ(area->verticalScrollBar()->maximum() > 0, c.scrolls);
        const auto labels = area->widget()->findChildren<QVNameLabel *>();
        ASSERT_EQ(labels.size(), lines.size());
        for (QVNameLabel *label : labels) {
            SCOPED_TRACE(label->text().toStdString());
            area->ensureWidgetVisible(label, 0, 0);
            test::settleViews();
            EXPECT_GE(label->height(), label->fontMetrics().size(0, label->text()).height());
            const QRect shown(label->mapTo(area->viewport(), QPoint(0, 0)), label->size());
            EXPECT_TRUE(area->viewport()->rect().contains(shown)) << "cut by the list's edge";
            // Each line is shortened on its own, so the place keeps its end.
            const QStringList drawn = label->shownText().split(QLatin1Char('\n'));
            ASSERT_EQ(drawn.size(), 2);
            EXPECT_TRUE(drawn[0].startsWith(label->text().section(QLatin1Char('\n'), 0, 0).left(6)));
            EXPECT_TRUE(drawn[1].endsWith(label->text().endsWith(".app") ? ".app" : ".desktop"));
        }
    }
}

} // namespace
} // namespace quarnvel
