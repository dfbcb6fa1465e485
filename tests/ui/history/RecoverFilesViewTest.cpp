#include "ui/RecoverFilesView.h"

#include "clean/engine/CleanNativeByteFormatter.h"
#include "foundation/qt/RecoverFiles.h"
#include "support/FileChecks.h"
#include "support/RecoveryFixture.h"
#include "support/qt/SettleBackground.h"
#include "support/qt/ViewQueries.h"
#include "ui/QVElidedLabel.h"
#include "ui/QuickLookPanel.h"
#include "ui/QuickLookPreview.h"
#include "ui/history/RecoverViewClock.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace quarnvel {
namespace {

using namespace std::chrono_literals;
using test::only;
using test::settleBackground;
using test::shown;

using test::now;

// The sheet over a fixture home, with what it told the shell and the desktop.
struct RecoverSheet : test::RecoveryFixture {
    std::vector<RecoveryEntry> putBack;
    std::vector<std::string> opened;
    int closes = 0;
    int beeps = 0;
    QuickLookPreview preview {[this] { ++beeps; }};
    std::unique_ptr<RecoverFilesView> sheet;

    // beforeLoad places the sheet once it is up, before the journal is read.
    void open(const std::function<void(RecoverFilesView &)> &beforeLoad = {})
    {
        auto *files = new RecoverFiles(
            journal, home / "Activity.json", location, [this](const RecoveryEntry &entry) { putBack.push_back(entry); },
            [this](const std::string &folder) { opened.push_back(folder); });
        RecoverTexts texts(
            home.path(), DateTexts("en_US", "UTC"),
            [](std::int64_t bytes) { return QString::fromStdString(CleanNativeByteFormatter::string(bytes, "en_US")); },
            [] { return now; });
        sheet = std::make_unique<RecoverFilesView>(files, std::move(texts), preview, [this] { ++closes; });
        sheet->show();
        if (beforeLoad)
            beforeLoad(*sheet);
        settleBackground();
    }

    [[nodiscard]] QList<QWidget *> cards() const { return shown<QWidget>(*sheet, "qv-recover-batch"); }
    [[nodiscard]] static QString text(QWidget *card, const char *identifier) { return test::textOf(*card, identifier); }
    [[nodiscard]] static QPushButton *button(QWidget *widget, const char *identifier)
    {
        return only<QPushButton>(*widget, identifier);
    }
    void click(QPushButton *button)
    {
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        settleBackground();
    }
    [[nodiscard]] QString message() const
    {
        auto *label = sheet->findChild<QLabel *>("qv-recover-message");
        return label->isVisibleTo(sheet.get()) ? label->text() : QString();
    }
};

TEST(RecoverFilesView, AnEmptyOrUnreadableJournalShowsTheEmptyText)
{
    for (const char *contents : {"", "[]", "not json"}) {
        RecoverSheet s;
        if (*contents)
            s.home.writeFile(".local/share/Quarnvel/Recovery.json", contents);
        s.open();
        QLabel *empty = only<QLabel>(*s.sheet, "qv-recover-empty");
        ASSERT_TRUE(empty) << contents;
        EXPECT_EQ(empty->text(), "Nothing Quarnvel moved is waiting in the Trash.");
        EXPECT_GE(empty->height(), 120);
        EXPECT_TRUE(shown<QScrollArea>(*s.sheet, "qv-recover-list").empty());
        EXPECT_EQ(s.sheet->width(), 640);
    }
}

// A journal with a damaged byte lists the entries that still decode and says that some
// records could not be read; a sound one says nothing of the kind.
TEST(RecoverFilesView, ADamagedJournalListsWhatStillDecodesAndSaysSo)
{
    for (const bool damaged : {true, false}) {
        SCOPED_TRACE(damaged);
        RecoverSheet s;
        s.trashedTogether({"a"}, "Quarnvel-Clean-1");
        s.trashedTogether({"b"}, "Quarnvel-Clean-2");
        if (damaged) {
            std::string text = s.home.readFile(".local/share/Quarnvel/Recovery.json");
            text[text.find("\"original\":") + 10] = ';'; // the first entry's
            s.home.writeFile(".local/share/Quarnvel/Recovery.json", text, 0600);
        }
        s.open();
        QStringList names;
        for (QWidget *card : s.cards())
            names.append(card->findChild<QVElidedLabel *>("qv-recover-entry-name")->text());
        names.sort();
        const QStringList listed = damaged ? QStringList {"b"} : QStringList {"a", "b"};
        EXPECT_EQ(names, listed);
        QLabel *unread = s.sheet->findChild<QLabel *>("qv-recover-unread");
        ASSERT_TRUE(unread);
        EXPECT_EQ(unread->isVisibleTo(s.sheet.get()), damaged);
        EXPECT_EQ(unread->text(),
            "Some records could not be read. Items they named may still be in the Trash: Open Trash shows them.");
    }
}

// The notice of damaged records shows the folder that keeps them. Dismissed, it stays away
// for the files it told of, after a restart and once a damaged journal is set aside; a file
// set aside later is told of again.
TEST(RecoverFilesView, TheDamagedRecordsNoticeShowsItsFolderAndStaysDismissed)
{
    RecoverSheet s;
    const auto damageJournal = [&s] {
        std::string text = s.home.readFile(".local/share/Quarnvel/Recovery.json");
        text[text.find("\"original\":") + 10] = ';';
        s.home.writeFile(".local/share/Quarnvel/Recovery.json", text, 0600);
    };
    const auto noticeShown = [&s] {
        auto *unread = s.sheet->findChild<QLabel *>("qv-recover-unread");
        return unread && unread->isVisibleTo(s.sheet.get());
    };
    s.trashedTogether({"a"}, "Quarnvel-Clean-1");
    s.trashedTogether({"b"}, "Quarnvel-Clean-2");
    damageJournal(); // read as it is: nothing sets it aside while nothing changes
    s.open();
    ASSERT_TRUE(noticeShown());
    s.click(s.button(s.sheet.get(), "qv-recover-unread-show"));
    EXPECT_EQ(s.opened, std::vector<std::string> {s.home / ".local/share/Quarnvel"});
    EXPECT_TRUE(noticeShown()) << "shown is not dismissed";
    s.click(s.button(s.sheet.get(), "qv-recover-unread-dismiss"));
    EXPECT_FALSE(noticeShown());

    s.sheet.reset();
    s.open();
    EXPECT_FALSE(noticeShown()) << "after a restart";

    // The next removal sets the damaged journal aside: the same records, still dismissed.
    s.trashedTogether({"c"}, "Quarnvel-Clean-3");
    ASSERT_EQ(test::damagedCopies(s.journal).size(), 1u);
    s.open();
    EXPECT_FALSE(noticeShown()) << "once set aside";
    EXPECT_EQ(s.cards().size(), 2) << "what still decodes is listed";

    damageJournal();
    s.trashedTogether({"d"}, "Quarnvel-Clean-4");
    ASSERT_EQ(test::damagedCopies(s.journal).size(), 2u);
    s.open();
    EXPECT_TRUE(noticeShown()) << "a copy set aside later";
}

TEST(RecoverFilesView, OneItemCleanupIsOneRowWithItsIconAndOnePutBack)
{
    RecoverSheet s;
    s.trashedTogether({"notes.txt"}, "Quarnvel-Clean-1", "Clean", 1'500'000, now - 2h);
    s.open();
    test::saveScreenshot(*s.sheet, "recover-one-item");
    ASSERT_EQ(s.cards().size(), 1);
    QWidget *card = s.cards().front();
    // Listed once: no header above the row names it again.
    EXPECT_TRUE(card->findChildren<QLabel *>("qv-recover-batch-title").isEmpty());
    EXPECT_EQ(shown<QVElidedLabel>(*card, "qv-recover-entry-name").size(), 1);
    EXPECT_EQ(shown<QPushButton>(*card, "qv-recover-put-back").size(), 1);
    EXPECT_TRUE(shown<QPushButton>(*card, "qv-recover-toggle").empty());
    QWidget *row = only<QWidget>(*card, "qv-recover-entry");
    ASSERT_TRUE(row);
    const QVElidedLabel *entryName = row->findChild<QVElidedLabel *>("qv-recover-entry-name");
    auto *place = row->findChild<QVElidedLabel *>("qv-recover-entry-place");
    ASSERT_TRUE(entryName && place);
    EXPECT_EQ(entryName->text(), "notes.txt");
    EXPECT_EQ(place->text(), "Clean · 2 hours ago · from ~/Documents");
    EXPECT_EQ(place->toolTip().toStdString(), s.home / "Documents/notes.txt");
    EXPECT_EQ(test::textOf(*row, "qv-recover-entry-size"), "1.5 MB");
    // The icon is drawn, from the desktop's theme or, without one, from ours.
    auto *icon = row->findChild<QWidget *>("qv-recover-entry-icon");
    ASSERT_TRUE(icon);
    const QImage drawn = icon->grab().toImage();
    bool painted = false;
    for (int y = 0; y < drawn.height() && !painted; ++y) {
        for (int x = 0; x < drawn.width() && !painted; ++x)
            painted = drawn.pixel(x, y) != drawn.pixel(0, 0);
    }
    EXPECT_TRUE(painted);

    // A name with control characters shows them, not only its first line.
    RecoverSheet odd;
    odd.trashedTogether({"new\nline\tend"}, "Quarnvel-Clean-1", "Clean", 10, now - 2h);
    odd.open();
    auto *name = only<QVElidedLabel>(*odd.sheet, "qv-recover-entry-name");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->shownText(), QStringLiteral("new\u240Aline\u2409end"));

    // Without a size there is no size text.
    RecoverSheet unsized;
    unsized.trashedTogether({"a"}, "Quarnvel-Clean-1", "Clean", std::nullopt, now - 2h);
    unsized.open();
    ASSERT_EQ(unsized.cards().size(), 1);
    EXPECT_TRUE(shown<QLabel>(*unsized.cards().front(), "qv-recover-entry-size").empty());
    EXPECT_EQ(only<QVElidedLabel>(*unsized.cards().front(), "qv-recover-entry-place")->text(),
        "Clean · 2 hours ago · from ~/Documents");
}

TEST(RecoverFilesView, ACleanupOpensAndPutsBackItemByItem)
{
    RecoverSheet s;
    s.trashedTogether({"a", "b", "c"}, "Quarnvel-Clean-1", "Clean", 1000, now - 5min);
    s.open();
    ASSERT_EQ(s.cards().size(), 1);
    QWidget *card = s.cards().front();
    EXPECT_EQ(s.text(card, "qv-recover-batch-title"), "Cleanup · 3 items");
    EXPECT_EQ(s.text(card, "qv-recover-batch-summary"), "Clean · 5 minutes ago · 3 KB");
    QPushButton *toggle = s.button(card, "qv-recover-toggle");
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->text(), "Show items");
    EXPECT_TRUE(s.button(card, "qv-recover-put-back-all"));
    EXPECT_TRUE(shown<QWidget>(*card, "qv-recover-entry").empty());

    s.click(toggle);
    card = s.cards().front();
    EXPECT_EQ(s.button(card, "qv-recover-toggle")->text(), "Hide items");
    ASSERT_EQ(shown<QWidget>(*card, "qv-recover-entry").size(), 3);
    const auto backs = shown<QPushButton>(*card, "qv-recover-put-back");
    ASSERT_EQ(backs.size(), 3);

    // One of three back: the card stays open and counts two.
    s.click(backs.front());
    ASSERT_EQ(s.putBack.size(), 1);
    EXPECT_EQ(s.home.readFile("Documents/" + RecoverTexts::name(s.putBack.front()).toStdString()),
        "contents of " + RecoverTexts::name(s.putBack.front()).toStdString());
    ASSERT_EQ(s.cards().size(), 1);
    card = s.cards().front();
    EXPECT_EQ(s.text(card, "qv-recover-batch-title"), "Cleanup · 2 items");
    EXPECT_EQ(shown<QWidget>(*card, "qv-recover-entry").size(), 2);
    EXPECT_EQ(s.message(), "");

    // The rest together: the card goes away.
    s.click(s.button(card, "qv-recover-put-back-all"));
    EXPECT_EQ(s.putBack.size(), 3);
    EXPECT_TRUE(s.cards().empty());
    EXPECT_TRUE(only<QLabel>(*s.sheet, "qv-recover-empty"));
    for (const char *name : {"a", "b", "c"})
        EXPECT_TRUE(s.exists(std::string("Documents/") + name)) << name;
}

// What the desktop's own Restore put back is gone from the sheet, and the pages that showed it in
// the Trash hear of it as of a put back; what the Trash lost otherwise is only gone.
TEST(RecoverFilesView, WhatAnotherProgramPutBackIsToldAsPutBack)
{
    RecoverSheet s;
    const std::vector<RecoveryEntry> entries = s.trashedTogether({"a", "b", "c"}, "", "Clean", 1000, now - 5min);
    ASSERT_EQ(entries.size(), 3u);
    std::filesystem::rename(entries[0].trashed, entries[0].original); // restored in the file manager
    std::filesystem::remove(entries[1].trashed); // emptied from the Trash
    s.open();
    ASSERT_EQ(s.putBack.size(), 1u);
    EXPECT_EQ(s.putBack.front().original, entries[0].original);
    EXPECT_EQ(s.cards().size(), 1);
    const std::vector<RecoveryEntry> listed = RecoveryJournal::current(s.journal, s.trash);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().original, entries[2].original);
}

// While a put back runs, the sheet says so and no other starts: a second click on Put Back
// All would move the same items again and report them as no longer in the Trash.
TEST(RecoverFilesView, APutBackThatRunsTakesNoSecondClick)
{
    RecoverSheet s;
    s.trashedTogether({"a", "b"}, "Quarnvel-Clean-1", "Clean", 1000, now - 5min);
    s.trashedTogether({"c", "d"}, "Quarnvel-Clean-2", "Clean", 1000, now - 4min);
    s.open();
    ASSERT_EQ(s.cards().size(), 2);
    QTest::mouseClick(s.button(s.cards().front(), "qv-recover-put-back-all"), Qt::LeftButton);
    // The put back's answer waits for the event loop: this is the sheet while it runs.
    EXPECT_EQ(s.message(), "Putting back\u2026");
    const QList<QWidget *> cards = s.cards();
    ASSERT_EQ(cards.size(), 2);
    for (QWidget *card : cards) {
        QPushButton *all = s.button(card, "qv-recover-put-back-all");
        ASSERT_TRUE(all);
        EXPECT_FALSE(all->isEnabled());
        for (QPushButton *back : shown<QPushButton>(*card, "qv-recover-put-back"))
            EXPECT_FALSE(back->isEnabled());
    }
    // Even a request that reaches the controller starts nothing: the other cleanup stays.
    RecoverFiles *files = s.sheet->findChild<RecoverFiles *>();
    ASSERT_TRUE(files && files->batches().size() == 2);
    const RecoveryBatch other = files->batches().back();
    files->putBack(other);
    files->putBack(other.entries.front());
    settleBackground();
    EXPECT_EQ(s.putBack.size(), 2);
    EXPECT_EQ(s.message(), "");
    ASSERT_EQ(s.cards().size(), 1);
    EXPECT_TRUE(s.button(s.cards().front(), "qv-recover-put-back-all")->isEnabled());
}

TEST(RecoverFilesView, FailedPutBacksSayWhyAndKeepTheItems)
{
    namespace fs = std::filesystem;
    RecoverSheet s;
    s.trashedTogether({"notes.txt"}, "Quarnvel-Clean-1", "Clean", 10, now - 1h);
    s.open();
    fs::remove_all(s.home / "Documents");
    s.click(s.button(s.cards().front(), "qv-recover-put-back"));
    EXPECT_EQ(
        s.message(), "Its original folder no longer exists. Drag it out of the Trash in the file manager instead.");
    EXPECT_TRUE(s.putBack.empty());
    EXPECT_EQ(s.cards().size(), 1); // still in the Trash and unchanged

    // Put Back All where one of three is in the way.
    RecoverSheet all;
    all.trashedTogether({"a", "b", "c"}, "Quarnvel-Clean-2", "Clean", 10, now - 1h);
    all.open();
    all.home.writeFile("Documents/b", "someone else's");
    all.click(all.button(all.cards().front(), "qv-recover-put-back-all"));
    EXPECT_EQ(all.putBack.size(), 2);
    EXPECT_TRUE(all.message().startsWith("2 items put back. 1 item stayed in the Trash: b \u2014 "))
        << all.message().toStdString();
    ASSERT_EQ(all.cards().size(), 1);
    EXPECT_EQ(only<QVElidedLabel>(*all.cards().front(), "qv-recover-entry-name")->text(), "b");
    EXPECT_EQ(all.home.readFile("Documents/b"), "someone else's");

    // Every entry failing reads 0 items put back.
    RecoverSheet none;
    none.trashedTogether({"x", "y"}, "Quarnvel-Clean-3", "Clean", 10, now - 1h);
    none.open();
    fs::remove_all(none.home / "Documents");
    none.click(none.button(none.cards().front(), "qv-recover-put-back-all"));
    EXPECT_TRUE(none.message().startsWith("0 items put back. 2 items stayed in the Trash: "))
        << none.message().toStdString();
    EXPECT_TRUE(none.putBack.empty());

    // The next put back that succeeds clears the message.
    none.home.makeFolder("Documents");
    none.click(none.button(none.cards().front(), "qv-recover-put-back-all"));
    EXPECT_EQ(none.message(), "");
    EXPECT_EQ(none.putBack.size(), 2);
}

TEST(RecoverFilesView, QuickLookOpenTrashAndEscape)
{
    namespace fs = std::filesystem;
    RecoverSheet s;
    const auto entries = s.trashedTogether({"notes.txt"}, "Quarnvel-Clean-1", "Clean", 10, now - 1h);
    s.open();
    auto *look = only<QAbstractButton>(*s.cards().front(), "qv-recover-quick-look");
    ASSERT_TRUE(look);
    EXPECT_EQ(look->toolTip(), "Preview");
    EXPECT_EQ(look->accessibleName(), "Preview notes.txt");
    QTest::mouseClick(look, Qt::LeftButton);
    ASSERT_EQ(s.preview.numberOfPreviewItems(), 1);
    EXPECT_EQ(s.preview.previewItem(0)->toStdString(), entries.front().trashed);
    EXPECT_EQ(s.beeps, 0);
    s.preview.panel()->hide();
    // The item left the Trash meanwhile: a beep and nothing else.
    fs::remove(entries.front().trashed);
    QTest::mouseClick(look, Qt::LeftButton);
    EXPECT_EQ(s.beeps, 1);

    s.click(s.button(s.sheet.get(), "qv-recover-open-trash"));
    EXPECT_EQ(s.opened, std::vector<std::string> {s.home / ".local/share/Trash/files"});

    QTest::keyClick(s.sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(s.closes, 1);
    s.click(s.button(s.sheet.get(), "qv-recover-done"));
    EXPECT_EQ(s.closes, 2);
}

// The sheet grows once the journal is read. Where the screen is too short for it, or it was
// shown low while still empty, the list gives up what is missing and the sheet stays on the
// screen: scrolled to its end, the list shows the whole of its last cleanup, closed or open.
TEST(RecoverFilesView, TheLastCleanupCanBeScrolledWhollyIntoView)
{
    struct Case {
        const char *name;
        int cleanups;
        int shownAbove; // the sheet's top, above the bottom of the screen's free area
    };
    const Case cases[] = {
        {"a few, shown low", 6, 300},
        {"a long list, shown at the bottom", 14, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecoverSheet s;
        for (int index = 0; index < c.cleanups; ++index) {
            const std::string n = std::to_string(index);
            s.trashedTogether(
                {"a" + n, "b" + n, "c" + n}, "Quarnvel-Clean-" + n, "Clean", 1000, now - std::chrono::minutes(index));
        }
        s.trashedTogether({"Old.desktop", "old-data"}, "Quarnvel-Apps-1", "Apps", 1000, now - 1h);
        s.open([&c](RecoverFilesView &sheet) {
            const QRect room = sheet.screen()->availableGeometry();
            sheet.move(room.left(), std::max(room.top(), room.bottom() + 1 - c.shownAbove));
        });
        const QRect room = s.sheet->screen()->availableGeometry();
        const auto lastWhollyShown = [&](const char *state) {
            auto *list = only<QScrollArea>(*s.sheet, "qv-recover-list");
            ASSERT_TRUE(list) << state;
            QScrollBar *bar = list->verticalScrollBar();
            bar->setValue(bar->maximum());
            QWidget *last = s.cards().back();
            EXPECT_EQ(s.text(last, "qv-recover-batch-title"), "Uninstall · 2 items") << state;
            const auto onScreen
                = [](const QWidget *widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); };
            const QRect card = onScreen(last);
            const QRect shown = onScreen(list->viewport()) & onScreen(s.sheet.get()) & room;
            EXPECT_TRUE(shown.contains(card)) << state << ": card " << card.top() << ".." << card.bottom() << ", shown "
                                              << shown.top() << ".." << shown.bottom();
        };
        lastWhollyShown("closed");
        s.click(s.button(s.cards().back(), "qv-recover-toggle"));
        lastWhollyShown("open");
    }
}

TEST(RecoverFilesView, BuildsCardsAsTheListScrolls)
{
    RecoverSheet s;
    for (int index = 0; index < 100; ++index)
        s.trashedTogether({"file" + std::to_string(index)}, "Quarnvel-Clean-" + std::to_string(index), "Clean", 10,
            now - std::chrono::minutes(index));
    s.open();
    EXPECT_EQ(s.sheet->builtCards(), RecoverFilesView::cardsPerStep);
    auto *list = only<QScrollArea>(*s.sheet, "qv-recover-list");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->height(), RecoverFilesView::listHeight);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    EXPECT_EQ(s.sheet->builtCards(), 2 * RecoverFilesView::cardsPerStep);

    // A put back keeps what was built and where the list stood.
    const int position = list->verticalScrollBar()->value();
    s.click(s.button(s.cards().front(), "qv-recover-put-back"));
    EXPECT_EQ(s.sheet->builtCards(), 2 * RecoverFilesView::cardsPerStep);
    list = only<QScrollArea>(*s.sheet, "qv-recover-list");
    EXPECT_EQ(list->verticalScrollBar()->value(), position);
}

} // namespace
} // namespace quarnvel
