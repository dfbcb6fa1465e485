/*
 * Tests how paths become cache keys, when icons are looked up again, and how icons are read from
 * bundles on disk. The cache tests work by recording the keys that reach the lookup functions, so
 * a key missing from the record was answered without that lookup. The bundle tests write small
 * application folders into a temporary folder, each icon filled with one colour, and then sample
 * one pixel: the colour tells which file the icon came from.
 */
#include "ui/QVIconCache.h"

#include "CountingIconCache.h"
#include "platform/PropertyList.h"
#include "support/TemporaryFolder.h"
#include "ui/QVWorkspaceIcons.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using test::CountingCache;

TEST(QVIconCache, KeysAPathByItsInnermostBundle)
{
    struct Case {
        std::string path;
        std::string key;
    };
    // The deepest folder ending in ".app" wins, and the key stops there without a trailing slash.
    // The match is on the whole ending and its case, so "x.apple" and "Example.APP" leave the path
    // as it is.
    const Case cases[] = {
        {"/Applications/Example.app", "/Applications/Example.app"},
        {"/Applications/Example.app/Contents/MacOS/Example", "/Applications/Example.app"},
        {"/Applications/Example.app/", "/Applications/Example.app"},
        {"/Applications/Outer.app/Contents/Applications/Inner.app/Contents/MacOS/Inner",
            "/Applications/Outer.app/Contents/Applications/Inner.app"},
        {"/usr/sbin/example", "/usr/sbin/example"},
        {"/Users/example/x.apple/tool", "/Users/example/x.apple/tool"},
        {"/Applications/Example.APP/Contents/MacOS/Example", "/Applications/Example.APP/Contents/MacOS/Example"},
        {"", ""},
    };
    for (const Case &row : cases)
        EXPECT_EQ(QVIconCache::iconPath(row.path), row.key) << row.path;
}

TEST(QVIconCache, LooksUpEachKeyOnceAndStartsOverPastFiveHundred)
{
    CountingCache counting;
    EXPECT_FALSE(counting.cache.icon(std::nullopt).isNull());
    EXPECT_FALSE(counting.cache.icon(std::nullopt).isNull());
    (void)counting.cache.icon("/Applications/Example.app");
    (void)counting.cache.icon("/Applications/Example.app/Contents/MacOS/Example");
    // Four calls gave two lookups: no path is asked for as the empty key, and the executable
    // inside the bundle shares the bundle's key.
    EXPECT_EQ(counting.asked, (std::vector<std::string> {"", "/Applications/Example.app"}));

    // Starting at the current size makes the loop end at 500 whatever is already held: with 2
    // keys, indexes 2 to 499 add 498 new ones.
    for (int index = counting.cache.size(); index < 500; ++index)
        (void)counting.cache.icon("/usr/bin/tool-" + std::to_string(index));
    ASSERT_EQ(counting.cache.size(), 500u);
    (void)counting.cache.icon("/usr/bin/five-hundred-and-first");
    // The size is judged before a new key goes in. At 500 the key is still added, giving 501; the
    // next new key finds more than 500, empties the cache and is then stored alone, giving 1.
    EXPECT_EQ(counting.cache.size(), 501u);
    (void)counting.cache.icon("/usr/bin/one-more");
    EXPECT_EQ(counting.cache.size(), 1u);
    // What was emptied is looked up again.
    (void)counting.cache.icon("/Applications/Example.app");
    EXPECT_EQ(counting.asked.back(), "/Applications/Example.app");
    EXPECT_EQ(counting.cache.size(), 2u);
}

TEST(QVIconCache, AnApplicationShowsItsThemeIconElseItsPathsIcon)
{
    std::vector<std::string> themed;
    std::vector<std::string> byPath;
    const auto picture = [](Qt::GlobalColor colour) {
        QPixmap pixmap(4, 4);
        pixmap.fill(colour);
        return QIcon(pixmap);
    };
    // The first function looks up by path, the second by theme name. Both write to vectors
    // captured by reference, which are declared before the cache so that they outlive it.
    QVIconCache cache(
        [&](const std::string &key) {
            byPath.push_back(key);
            return picture(Qt::green);
        },
        [&](const std::string &name) {
            themed.push_back(name);
            return name == "org.example.Maps" ? picture(Qt::red) : QIcon();
        });
    const auto colour = [](const QIcon &icon) { return icon.pixmap(4, 4).toImage().pixelColor(1, 1); };
    EXPECT_EQ(colour(cache.applicationIcon("org.example.Maps", "/a/maps.desktop")), QColor(Qt::red));
    EXPECT_EQ(colour(cache.applicationIcon("missing-icon", "/a/tool.desktop")), QColor(Qt::green));
    EXPECT_EQ(colour(cache.applicationIcon(std::nullopt, "/a/Bundle.app")), QColor(Qt::green));
    // The theme is asked just when a name is given, and the path just when the theme had no icon.
    // So "/a/maps.desktop" is absent from the second list and the nameless bundle from the first.
    EXPECT_EQ(themed, (std::vector<std::string> {"org.example.Maps", "missing-icon"}));
    EXPECT_EQ(byPath, (std::vector<std::string> {"/a/tool.desktop", "/a/Bundle.app"}));
}

// Encodes the picture in memory, which needs Qt's ICNS image plugin. A failed write is reported
// with EXPECT because ASSERT returns without a value and would not compile here.
std::string icnsOf(QColor colour)
{
    QImage picture(128, 128, QImage::Format_ARGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "icns");
    EXPECT_TRUE(writer.write(picture)) << writer.errorString().toStdString();
    return bytes.toStdString();
}

std::string infoPlist(const std::string &iconFile)
{
    return serializePropertyList(
        PlistValue(PlistValue::Dictionary {{"CFBundleIconFile", iconFile}}), PropertyListFormat::xml);
}

// A null icon gives an invalid colour, which equals none of the expected ones, so the comparison
// fails instead of reading a pixel that is not there.
QColor middleOf(const QIcon &icon)
{
    const QImage image = icon.pixmap(32, 32).toImage();
    return image.isNull() ? QColor() : image.pixelColor(16, 16);
}

TEST(QVWorkspaceIcons, ReadsTheBundlesOwnIconAndFallsBackToTheGenericOne)
{
    test::TemporaryFolder home;
    // The property list may name its icon without the ending, as here, or with it, as Blue does
    // below; both must lead to the file.
    home.writeFile("Red.app/Contents/Info.plist", infoPlist("Red"));
    home.writeFile("Red.app/Contents/Resources/Red.icns", icnsOf(Qt::red));
    home.writeFile("Blue.app/Contents/Info.plist", infoPlist("Blue.icns"));
    home.writeFile("Blue.app/Contents/Resources/Blue.icns", icnsOf(Qt::blue));
    // Names that would reach outside Resources are refused, not followed.
    home.writeFile("Escape.app/Contents/Info.plist", infoPlist("../../Red.app/Contents/Resources/Red.icns"));
    home.writeFile("Broken.app/Contents/Info.plist", infoPlist("Broken"));
    home.writeFile("Broken.app/Contents/Resources/Broken.icns", "not an icon");
    home.makeFolder("Bare.app/Contents");
    home.writeFile("Garbled.app/Contents/Info.plist", "<plist");

    EXPECT_EQ(middleOf(QVWorkspaceIcons::icon(home / "Red.app")), QColor(Qt::red));
    EXPECT_EQ(middleOf(QVWorkspaceIcons::icon(home / "Blue.app")), QColor(Qt::blue));
    // Each bundle fails at a different step: a refused name, a file that does not decode, no
    // property list, one that does not parse, and no folder at all. The bundle's own icon is then
    // absent, yet the general lookup still returns something to show.
    for (const char *bundle : {"Escape.app", "Broken.app", "Bare.app", "Garbled.app", "Missing.app"}) {
        EXPECT_FALSE(QVWorkspaceIcons::bundleIcon(home / bundle)) << bundle;
        EXPECT_FALSE(QVWorkspaceIcons::icon(home / bundle).isNull()) << bundle;
    }
    EXPECT_FALSE(QVWorkspaceIcons::icon("/usr/sbin/example").isNull());

    // The shared cache over the desktop's icons: a file in the bundle shows the bundle's icon.
    EXPECT_EQ(middleOf(QVIconCache::shared().icon(home / "Red.app/Contents/MacOS/Red")), QColor(Qt::red));
}

} // namespace
} // namespace quarnvel
