/*
 * Paints the icon for several executable paths into a transparent image and tells from one pixel's
 * colour, and from how often a fresh icon cache was asked, whether the bundle's icon or the
 * terminal tile was drawn.
 */
#include "status/ui/StatusAppIcon.h"

#include "ui/CountingIconCache.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using test::CountingCache;

TEST(StatusAppIcon, DrawsTheTerminalTileOutsideBundlesWithoutAskingTheCache)
{
    struct Case {
        std::optional<std::string> path;
        bool bundle;
    };
    // A directory ending in ".apple" merely begins like a bundle's ".app" and must not count as
    // one, while an executable deep inside a bundle counts as that bundle.
    const Case cases[] = {
        {std::nullopt, false},
        {"/usr/libexec/example", false},
        {"/Users/example/x.apple/tool", false},
        {"/Applications/Example.app", true},
        {"/Applications/Example.app/Contents/MacOS/Example", true},
    };
    for (const Case &row : cases) {
        CountingCache counting;
        QImage image(36, 36, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        StatusAppIcon::paint(painter, QRectF(0, 0, 36, 36), row.path, counting.cache);
        // Painting has to end before the image's pixels are read.
        painter.end();
        EXPECT_EQ(StatusAppIcon::showsBundleIcon(row.path), row.bundle) << row.path.value_or("none");
        EXPECT_EQ(counting.asked.size(), row.bundle ? 1u : 0u) << row.path.value_or("none");
        // The tile is a faint white square; the bundle's icon here is green.
        const QColor middle = image.pixelColor(18, 4);
        if (row.bundle)
            EXPECT_EQ(middle, QColor(Qt::green));
        else
            EXPECT_TRUE(middle.alpha() > 0 && middle.alpha() < 64) << middle.alpha();
    }
}

} // namespace
} // namespace quarnvel
