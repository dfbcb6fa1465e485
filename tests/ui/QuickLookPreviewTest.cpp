/*
 * Checks which files a Quick Look preview accepts, when its panel opens, closes or switches, and
 * what it shows for each kind of file. Most tests call toggle() with paths in a temporary folder,
 * then read the panel's visibility, the item list and a counter raised by the beep callback. That
 * counter runs on through a test, so the expected values are totals so far. The last test skips
 * the panel and asks QuickLookContent::load() directly.
 */
#include "ui/QuickLookPreview.h"

#include "support/TemporaryFolder.h"
#include "support/qt/ViewQueries.h"
#include "ui/QuickLookContent.h"
#include "ui/QuickLookPanel.h"

#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quarnvel {
namespace {

// Gives each test a fresh folder with two text files and a FIFO. The members are built in
// declaration order and destroyed in reverse, so the folder and the counter exist before the
// preview and outlast it, which matters because its callback writes to beeps.
class QuickLookTest : public ::testing::Test {
protected:
    QuickLookTest()
        : preview([this] { ++beeps; })
    {
        folder.writeFile("a.txt", "first file\n");
        folder.writeFile("b.txt", "second file\n");
        // EXPECT, not ASSERT: a fatal assertion returns from the function, which a constructor
        // does not allow.
        EXPECT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    }
    QString path(const std::string &name) const { return QString::fromStdString(folder / name); }

    test::TemporaryFolder folder;
    int beeps = 0;
    QuickLookPreview preview;
};

TEST_F(QuickLookTest, SameFilesCloseOtherFilesSwitch)
{
    preview.toggle({path("a.txt")});
    EXPECT_TRUE(preview.isPanelVisible());
    EXPECT_EQ(preview.previewItem(0), path("a.txt"));

    preview.toggle({path("b.txt")});
    EXPECT_TRUE(preview.isPanelVisible());
    EXPECT_EQ(preview.previewItem(0), path("b.txt"));

    // The second toggle with the same list closes the panel, yet the item stays in the list: the
    // count is still 1 while nothing is visible.
    preview.toggle({path("b.txt")});
    EXPECT_FALSE(preview.isPanelVisible());
    EXPECT_EQ(preview.numberOfPreviewItems(), 1);

    // Closed by the user: the same file opens it again.
    preview.toggle({path("b.txt")});
    // Hiding the panel directly bypasses toggle(), so the next call has to go by whether the panel
    // is visible, not just by whether the path is the one shown last.
    preview.panel()->hide();
    preview.toggle({path("b.txt")});
    EXPECT_TRUE(preview.isPanelVisible());
    EXPECT_EQ(beeps, 0);
}

TEST_F(QuickLookTest, MissingAndSpecialFilesAreLeftOut)
{
    preview.toggle({path("gone.txt")});
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(preview.isPanelVisible());

    // A FIFO is never opened: it could block the window.
    preview.toggle({path("pipe"), QStringLiteral("/dev/null")});
    // Two refused paths in one call raise the total from 1 to 2: the beep is for the call, not for
    // each path.
    EXPECT_EQ(beeps, 2);
    EXPECT_FALSE(preview.isPanelVisible());

    // A folder opens the panel on its facts.
    folder.makeFolder("folder");
    folder.writeFile("folder/notes.txt", "notes");
    preview.toggle({path("folder")});
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(preview.isPanelVisible());
    test::saveScreenshot(*preview.panel(), "quick-look-folder");
    preview.panel()->hide();

    // Two of the three paths drop out without a beep because one usable file remains. That file
    // moves up to index 0, so positions in the list are not positions in the argument.
    preview.toggle({path("gone.txt"), path("pipe"), path("b.txt")});
    EXPECT_TRUE(preview.isPanelVisible());
    EXPECT_EQ(preview.numberOfPreviewItems(), 1);
    EXPECT_EQ(preview.previewItem(0), path("b.txt"));
    EXPECT_EQ(preview.previewItem(1), std::nullopt);
    EXPECT_EQ(preview.previewItem(-1), std::nullopt);
    EXPECT_EQ(preview.panel()->currentIndex(), 0);
}

// The panel opens over the main window, centred and inside it, with the file's name as its
// heading and the facts below it.
TEST_F(QuickLookTest, PanelOpensCentredOnTheMainWindowWithTheFileFacts)
{
    QWidget main;
    main.setObjectName("quarnvel-main-window");
    main.setGeometry(300, 200, 1120, 760);
    main.show();
    // The explicit length keeps the leading zero byte; built from the literal alone, the string
    // would end there and be empty.
    folder.writeFile("archive.bin", std::string("\x00\x01", 2));
    // Two items give the position text its "1 of 2" and give the Right key somewhere to go: from
    // the binary file's facts to the text view of a.txt.
    preview.toggle({path("archive.bin"), path("a.txt")});
    QuickLookPanel *panel = preview.panel();
    ASSERT_TRUE(panel && panel->isVisible());
    EXPECT_EQ(panel->frameGeometry().center(), main.frameGeometry().center());
    EXPECT_TRUE(main.frameGeometry().contains(panel->frameGeometry()));
    EXPECT_EQ(panel->size(), QuickLookPanel::preferredSize);
    EXPECT_EQ(panel->currentView()->objectName(), "qv-quick-look-facts");
    EXPECT_EQ(test::textOf(*panel, "qv-quick-look-title"), "archive.bin");
    EXPECT_EQ(test::textOf(*panel, "qv-quick-look-position"), "1 of 2");
    test::saveScreenshot(*panel, "quick-look-facts");
    QTest::keyClick(panel, Qt::Key_Right);
    EXPECT_EQ(panel->currentView()->objectName(), "qv-quick-look-text");
    test::saveScreenshot(*panel, "quick-look-text");
    panel->hide();

    // A small window keeps the panel inside it.
    main.setGeometry(100, 100, 700, 500);
    // Still compared through the pointer taken earlier, so the preview must keep the same panel
    // object after hiding and place it anew on each opening.
    preview.toggle({path("b.txt")});
    EXPECT_EQ(panel->frameGeometry().center(), main.frameGeometry().center());
    EXPECT_TRUE(main.frameGeometry().contains(panel->frameGeometry()));
}

TEST_F(QuickLookTest, ContentIsAPictureTextOrFacts)
{
    // Unequal sides, so that a swapped width and height would show in the size check below.
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(path("picture.png")));
    folder.writeFile("binary.bin", std::string("\x00\x01\x02\xff", 4));
    folder.makeSymlink("a.txt", "link.txt");

    struct Case {
        std::string name;
        QuickLookContent::Kind kind;
    };
    const Case cases[] = {
        {"picture.png", QuickLookContent::Kind::image},
        {"a.txt", QuickLookContent::Kind::text},
        {"link.txt", QuickLookContent::Kind::text},
        {"binary.bin", QuickLookContent::Kind::facts},
        {"pipe", QuickLookContent::Kind::facts},
        {"gone", QuickLookContent::Kind::facts},
    };
    for (const Case &c : cases) {
        const QuickLookContent content = QuickLookContent::load(path(c.name));
        EXPECT_EQ(content.kind, c.kind) << c.name;
        // Facts are filled in for each kind, pictures and text included, and even for a path that
        // does not exist.
        EXPECT_FALSE(content.facts.isEmpty()) << c.name;
    }
    EXPECT_EQ(QuickLookContent::load(path("picture.png")).image.size(), QSize(8, 6));

    // A folder shows its facts: the items below it, counted without following links.
    folder.writeFile("cache/one", "1");
    folder.writeFile("cache/deeper/two", "2");
    // The link leads back to the folder that holds cache, so following it would go round in a
    // circle. Counted as an entry, it makes four items: one, deeper, deeper/two and loop.
    folder.makeSymlink(folder.path(), "cache/loop");
    const QuickLookContent cache = QuickLookContent::load(path("cache"));
    EXPECT_EQ(cache.kind, QuickLookContent::Kind::facts);
    EXPECT_TRUE(cache.facts.startsWith("cache\nFolder \u00b7 ")) << cache.facts.toStdString();
    EXPECT_TRUE(cache.facts.contains(" \u00b7 4 items\nModified ")) << cache.facts.toStdString();
    EXPECT_EQ(QuickLookContent::load(path("a.txt")).text, "first file\n");
}

} // namespace
} // namespace quarnvel
