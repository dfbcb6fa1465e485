/*
 * Tests the search for resource files and the picture cache built on it. The two treat a miss in
 * opposite ways: the file search looks at the disk on each call, while the cache keeps its first
 * answer, even an empty one. The tests show this by adding or deleting files between two equal
 * calls, so the order of those steps matters.
 */
#include "ui/QVImages.h"

#include "support/TemporaryFolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel {
namespace {

const std::string svg
    = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24"><rect width="24" height="24"/></svg>)";

TEST(ResourceFiles, FirstFolderWinsAndEveryLookupAsksAgain)
{
    test::TemporaryFolder main;
    test::TemporaryFolder package;
    main.writeFile("both.svg", svg);
    package.writeFile("both.svg", svg);
    package.writeFile("late.svg", svg);
    // The folders are searched in the order given: "both" comes from the first, while "late" is
    // found in the second because the first lacks it.
    const ResourceFiles files({QString::fromStdString(main.path()), QString::fromStdString(package.path())});

    EXPECT_EQ(files.url("both", "svg"), QString::fromStdString(main / "both.svg"));
    EXPECT_EQ(files.url("late", "svg"), QString::fromStdString(package / "late.svg"));
    EXPECT_EQ(files.url("none", "svg"), std::nullopt);
    EXPECT_EQ(files.url("../both", "svg"), std::nullopt);
    // The name that gave nothing above is found once its file exists, so the miss was not
    // remembered.
    main.writeFile("none.svg", svg);
    EXPECT_EQ(files.url("none", "svg"), QString::fromStdString(main / "none.svg"));
}

TEST(ResourceFiles, ProductionFindsTheShippedFontAndPictures)
{
    const ResourceFiles &files = ResourceFiles::production();
    for (const char *name : {"qv-stars", "qv-clean", "qv-recover", "tabler-check", "tabler-lock"})
        EXPECT_TRUE(files.url(name, "svg")) << name;
    EXPECT_TRUE(files.url("InterDisplay-Medium", "otf"));
}

TEST(QVImages, EachFileIsReadOnceAndMissingOnesStayEmpty)
{
    test::TemporaryFolder folder;
    folder.writeFile("tabler-check.svg", svg);
    folder.writeFile("qv-stars.svg", svg);
    QVImages images(ResourceFiles({QString::fromStdString(folder.path())}));

    const QVImage check = images.icon("check", "tabler-");
    EXPECT_FALSE(check.isEmpty());
    EXPECT_TRUE(check.isTemplate());
    // Once cached, the file is not needed again.
    ASSERT_EQ(::unlink((folder / "tabler-check.svg").c_str()), 0);
    const QVImage again = images.icon("check", "tabler-");
    // With the file deleted, a second read could not succeed; the same source shows that the
    // stored picture came back.
    EXPECT_TRUE(again.sameSource(check));
    EXPECT_FALSE(again.isEmpty());

    // A missing picture is cached empty: it is looked up only once.
    EXPECT_TRUE(images.icon("missing", "tabler-").isEmpty());
    folder.writeFile("tabler-missing.svg", svg);
    EXPECT_TRUE(images.icon("missing", "tabler-").isEmpty());

    // The same file through both loaders: two keys, a template and a plain picture.
    const QVImage asIcon = images.icon("stars", "qv-");
    // One loader joins prefix and name, the other takes the whole name, so both reach
    // "qv-stars.svg". Sharing one entry would give one caller the wrong template flag.
    const QVImage asImage = images.image("qv-stars", "svg");
    EXPECT_TRUE(asIcon.isTemplate());
    EXPECT_FALSE(asImage.isTemplate());
    EXPECT_FALSE(asIcon.sameSource(asImage));
}

TEST(QVImages, AnUndecodableFileIsAnEmptyPicture)
{
    test::TemporaryFolder folder;
    // The file exists, so the empty picture comes from the failed decoding and not from a failed
    // search.
    folder.writeFile("tabler-broken.svg", "not a picture");
    QVImages images(ResourceFiles({QString::fromStdString(folder.path())}));
    EXPECT_TRUE(images.icon("broken", "tabler-").isEmpty());
}

} // namespace
} // namespace quarnvel
