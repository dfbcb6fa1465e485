/*
 * Checks the title, message, button and list of details that the confirmation gives for a removal
 * plan. The plans are put together by hand from made-up paths. A table compares the complete
 * wording for each mix of Trash items, emptied logs and System Data, and two further tests attach
 * requests with file records to see how those files are listed. The locale is fixed to en_US so
 * that sizes read the same on every machine.
 */
#include "clean/ui/CleanConfirmationCopy.h"

#include "clean/system/CleanSystemSnapshot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quarnvel {
namespace {

// Makes a home-folder item. The bytes become its allocated size, and emptied marks a log that is
// emptied in place instead of being moved.
CleanItem item(const std::string &name, std::int64_t bytes = 1000, bool emptied = false)
{
    CleanItem value;
    value.id = "appCachesAndLogs:/home/u/" + name;
    value.url = "/home/u/" + name;
    value.allocatedBytes = bytes;
    value.emptyInPlace = emptied;
    return value;
}

// Turns the last systemItems items into System Data, so callers list those last. The number must
// not exceed items.size(), because the start index is an unsigned difference. For the items a and
// s1 with systemItems 1, the loop starts at index 1 and takes s1 alone.
CleanRemovalPlan plan(std::vector<CleanItem> items, std::size_t systemItems = 0,
    CacheRemovalMode mode = CacheRemovalMode::trash)
{
    CleanRemovalPlan value {Uuid::random(), Uuid::random(), "/home/u", std::move(items), {}, std::nullopt, mode};
    if (systemItems > 0) {
        value.systemPlan = CleanSystemRemovalPlan {Uuid::random(), value.scanID, {}};
        for (std::size_t index = value.items.size() - systemItems; index < value.items.size(); ++index) {
            // The request is null, so the message can count items but no files. Adding each item
            // twice checks that the count is of items and not of entries.
            value.systemPlan->entries.push_back({value.items[index], nullptr});
            value.systemPlan->entries.push_back({value.items[index], nullptr}); // one item, two sources
        }
    }
    return value;
}

TEST(CleanConfirmationCopy, WordsEveryKindOfPlan)
{
    const char *closing = "Anything that changed or is in use is skipped.";
    // One plan with the exact title, message and button it has to produce; name only labels a
    // failure.
    struct Case {
        const char *name;
        CleanRemovalPlan plan;
        std::string title;
        std::string message;
        std::string action;
    };
    // In Trash mode each kind of item present gets a paragraph of its own, and the button says
    // Move to Trash only when nothing is emptied or deleted. Permanent mode puts everything into
    // one paragraph with a total in decimal units: 1,000,000,000 and 500,000,000 bytes give 1.5
    // GB, and three items of one byte each give 1 KB.
    const Case cases[] = {
        {"one ordinary item", plan({item("a")}), "Clean 1 item?",
            std::string("1 item goes to the Trash. Recover files puts it back. Empty the Trash to free the space.\n\n")
                + closing,
            "Move to Trash"},
        {"three items and an emptied log", plan({item("a"), item("b"), item("c"), item("d", 5, true)}),
            "Clean 4 items?",
            std::string("3 items go to the Trash. Recover files puts them back. Empty the Trash to free the space.\n\n"
                        "1 large recent log is emptied. The file itself stays.\n\n")
                + closing,
            "Clean selected"},
        {"System Data only", plan({item("s1"), item("s2")}, 2), "Clean 2 items?",
            std::string("2 System Data items are deleted permanently.\n\n") + closing, "Clean selected"},
        {"one System Data item beside a Trash item", plan({item("a"), item("s1")}, 1), "Clean 2 items?",
            std::string("1 item goes to the Trash. Recover files puts it back. Empty the Trash to free the space.\n\n"
                        "1 System Data item is deleted permanently.\n\n")
                + closing,
            "Clean selected"},
        {"emptied logs only", plan({item("a", 1, true), item("b", 1, true)}), "Clean 2 items?",
            std::string("2 large recent logs are emptied. The files themselves stay.\n\n") + closing, "Clean selected"},
        {"nothing", plan({}), "Clean 0 items?", closing, "Move to Trash"},
        {"permanent with an emptied log",
            plan({item("a", 1'000'000'000), item("b", 500'000'000, true)}, 0, CacheRemovalMode::permanent),
            "Delete 2 items permanently?",
            std::string("This deletes the selected items (1.5 GB). They can't be restored from the Trash. 1 large "
                        "recent log is emptied; the file itself stays. ")
                + closing,
            "Delete permanently"},
        {"permanent with System Data and two emptied logs",
            plan({item("a", 1, true), item("b", 1, true), item("s", 1)}, 1, CacheRemovalMode::permanent),
            "Delete 3 items permanently?",
            std::string("This deletes the selected items (1 KB). They can't be restored from the Trash. 2 large "
                        "recent logs are emptied; the files themselves stay. ")
                + closing,
            "Delete permanently"},
    };
    for (const Case &c : cases) {
        const CleanConfirmationCopy copy = CleanConfirmationCopy::make(c.plan, "en_US");
        EXPECT_EQ(copy.title.toStdString(), c.title) << c.name;
        EXPECT_EQ(copy.message.toStdString(), c.message) << c.name;
        EXPECT_EQ(copy.action.toStdString(), c.action) << c.name;
    }
}

// Nothing deleted from System Data can be put back, so the review counts its files and
// lists each one with its size in place of the folder; a file a process holds is kept, so
// it is not listed, and a file two sources both list is listed once.
TEST(CleanConfirmationCopy, ASystemDataItemListsEachFileItDeletes)
{
    const auto record = [](const std::string &path, std::int64_t bytes) {
        FileRecord value;
        value.path = path;
        value.mode = S_IFREG | 0640;
        value.allocatedBytes = bytes;
        return value;
    };
    CleanSystemRemovalRequest logs;
    logs.source = CleanSystemSourceID::systemLogs;
    logs.expected.root = "/var/log";
    logs.expected.eligibleRecords
        = {record("apt/history.log.1.gz", 8192), record("kern.log.1", 4096), record("syslog.2.gz", 0)};
    // Held paths are spelled relative to the root, like the record paths. This one drops
    // kern.log.1, which leaves two of the three files; the one with zero bytes still counts.
    logs.expected.heldOpenPaths = {"kern.log.1"};
    const auto request = std::make_shared<const CleanSystemRemovalRequest>(logs);

    CleanItem system = item("s");
    system.id = "systemLogs:/var/log";
    system.url = "/var/log";
    // The list of files has to be the same in both modes; only the sentence that announces it
    // differs.
    for (const CacheRemovalMode mode : {CacheRemovalMode::trash, CacheRemovalMode::permanent}) {
        // Zero system items keeps plan() from adding entries with null requests; the system plan
        // is filled in by hand next.
        CleanRemovalPlan value = plan({item("a"), system}, 0, mode);
        // Both entries share one item and one request, so each file arrives twice and has to be
        // listed once.
        value.systemPlan
            = CleanSystemRemovalPlan {Uuid::random(), value.scanID, {{system, request}, {system, request}}};
        const CleanConfirmationCopy copy = CleanConfirmationCopy::make(value, "en_US");
        // The home item keeps its plain path, while the System Data item is replaced by a line for
        // each file, made of root, relative path and size. 8,192 bytes read as 8 KB.
        EXPECT_EQ(copy.details,
            (QStringList {QStringLiteral("/home/u/a"), QStringLiteral("/var/log/apt/history.log.1.gz \u00b7 8 KB"),
                QStringLiteral("/var/log/syslog.2.gz \u00b7 0 KB")}))
            << static_cast<int>(mode);
        // Only the System Data part and its surroundings are compared, since the table above
        // already covers the other sentences.
        const QString counted = mode == CacheRemovalMode::trash
            ? QStringLiteral("\n\n1 System Data item is deleted permanently: 2 files, listed below.\n\n")
            : QStringLiteral(
                "They can't be restored from the Trash. 1 System Data item deletes 2 files, listed below. ");
        EXPECT_TRUE(copy.message.contains(counted)) << copy.message.toStdString();
    }
}

// A core dump's name is bytes: the review spells a byte that is not UTF-8 as the receipt
// does ("\xHH") and a backslash as "\\", so names that differ only there read apart, and a
// name that spells the escape itself never reads as the byte.
TEST(CleanConfirmationCopy, NamesThatAreNotUtf8ReadAsTheReceiptNamesThem)
{
    const auto record = [](const std::string &path) {
        FileRecord value;
        value.path = path;
        value.mode = S_IFREG | 0640;
        value.allocatedBytes = 4096;
        return value;
    };
    CleanSystemRemovalRequest dumps;
    dumps.source = CleanSystemSourceID::diagnosticPipeline;
    dumps.expected.root = "/var/lib/systemd/coredump";
    // Four names that are easily confused: the single byte FF, the single byte FE, the escape for
    // FF typed out as ordinary characters, and a correctly encoded U+FFFD. Replacing invalid bytes
    // with U+FFFD, as a plain UTF-8 conversion does, would make the first, second and fourth look
    // the same.
    dumps.expected.eligibleRecords = {record("core.1\xFF.zst"), record("core.1\xFE.zst"), record(R"(core.1\xFF.zst)"),
        record("core.1\xEF\xBF\xBD.zst")};
    CleanItem system = item("s");
    system.id = "diagnosticPipeline:/var/lib/systemd/coredump";
    system.url = "/var/lib/systemd/coredump";
    CleanRemovalPlan value = plan({system});
    value.systemPlan = CleanSystemRemovalPlan {
        Uuid::random(), value.scanID, {{system, std::make_shared<const CleanSystemRemovalRequest>(dumps)}}};
    // The two stray bytes appear as escapes with one backslash, the typed-out escape gets a
    // doubled backslash, and the valid U+FFFD is kept as it is, so all four lines differ.
    EXPECT_EQ(CleanConfirmationCopy::make(value, "en_US").details,
        (QStringList {QStringLiteral(R"(/var/lib/systemd/coredump/core.1\xFF.zst · 4 KB)"),
            QStringLiteral(R"(/var/lib/systemd/coredump/core.1\xFE.zst · 4 KB)"),
            QStringLiteral(R"(/var/lib/systemd/coredump/core.1\\xFF.zst · 4 KB)"),
            QStringLiteral("/var/lib/systemd/coredump/core.1\uFFFD.zst \u00b7 4 KB")}));
}

} // namespace
} // namespace quarnvel
