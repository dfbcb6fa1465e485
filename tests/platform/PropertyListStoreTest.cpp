/*
 * Checks that PropertyListStore keeps typed values in a property list file, private to the
 * account, and that its reads follow what is on disk. Each test works in its own temporary folder
 * and looks at both sides: what the store returns and what the file, its permissions or its
 * set-aside copies show. Damaged files, refused domain names, changes by other writers and
 * parallel updates each have a test. Several tests open a second store on the same path, as the
 * file is all that two stores share.
 */
#include "platform/PropertyListStore.h"

#include "support/FileChecks.h"
#include "support/PlistPrinting.h"
#include "support/TemporaryFolder.h"
#include "support/TwoProcesses.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::exists;
using test::permissions;

TEST(PropertyListStore, StoresTypedValuesPrivately)
{
    test::TemporaryFolder root;
    const HomeLayout layout = HomeLayout::forHome(root.path(), ::getuid());
    PropertyListStore store = PropertyListStore::applicationDomain(layout);
    EXPECT_EQ(store.path(), layout.preferencesFile);
    // The order matters here: no file exists yet, so reading a missing key and removing it both
    // run against an absent file, and the removal succeeds without creating one.
    EXPECT_FALSE(store.value("missing"));
    EXPECT_TRUE(store.removeValue("missing"));
    EXPECT_FALSE(exists(store.path())) << "removing nothing writes nothing";

    // One entry for each kind, with look-alikes on purpose: 3 and 3.0, and the data \"3\" next to
    // strings. A store that lost the kind would fail the comparison of the whole dictionary.
    const PlistValue::Dictionary values = {
        {"flag", true},
        {"count", 3},
        {"ratio", 3.0},
        {"name", "x"},
        {"when", PlistDate {5}},
        {"blob", PlistData {"3"}},
        {"list", PlistValue::Array {1}},
        {"map", PlistValue::Dictionary {{"k", "v"}}},
    };
    for (const auto &[key, value] : values)
        ASSERT_TRUE(store.setValue(key, value)) << key;
    EXPECT_EQ(store.snapshot(), values);
    EXPECT_EQ(store.value("count"), PlistValue(3));
    // A new store has nothing in memory, so equal values here prove that they came from the file.
    EXPECT_EQ(PropertyListStore(store.path()).snapshot(), values) << "another store on the same file";
    // rfind with position 0 matches only at the very start, so this asks whether the file begins
    // as XML.
    EXPECT_EQ(root.readFile(".config/Quarnvel/com.quarnvel.app.plist").rfind("<?xml", 0), 0u);
    EXPECT_EQ(permissions(store.path()), 0600u);
    // The store had to create both folder levels, and each must be closed to other accounts, not
    // just the innermost one.
    EXPECT_EQ(permissions(layout.configFolder), 0700u);
    EXPECT_EQ(permissions(root / ".config"), 0700u);

    // A key may change its kind, here from integer to string, and the new value takes the place of
    // the old.
    ASSERT_TRUE(store.setValue("count", "three"));
    EXPECT_EQ(store.value("count"), PlistValue("three"));
    ASSERT_TRUE(store.removeValue("count"));
    EXPECT_FALSE(store.value("count"));
    EXPECT_EQ(store.snapshot().size(), values.size() - 1);
}

TEST(PropertyListStore, DamagedFilesReadEmptyAndOnlyUnreadableOnesAreKept)
{
    const std::string binaryArray = serializePropertyList(PlistValue::Array {1}, PropertyListFormat::binary);
    struct Case {
        std::string name;
        std::function<void(const test::TemporaryFolder &, const std::string &)> make;
        bool replaced; // a write replaces the file rather than failing
    };
    // The cases fall into two groups. Content that can be read but is no dictionary gives way to a
    // write; a path that is too large, no regular file or closed to reading makes the write fail.
    // The size case is 8 MiB plus one byte, 8,388,609 spaces.
    const Case cases[] = {
        {"malformed", [](auto &root, auto &file) { root.writeFile(file, "<plist><dict>"); }, true},
        {"array root", [&](auto &root, auto &file) { root.writeFile(file, binaryArray); }, true},
        {"empty file", [](auto &root, auto &file) { root.writeFile(file, ""); }, true},
        {"too large", [](auto &root, auto &file) { root.writeFile(file, std::string((8u << 20) + 1, ' ')); }, false},
        {"folder", [](auto &root, auto &file) { root.makeFolder(file); }, false},
        {"symbolic link",
            [](auto &root, auto &file) {
                // The link's target is a valid list holding \"a\", so the later check that \"a\"
                // is absent shows that the link is not followed.
                root.writeFile("elsewhere.plist",
                    serializePropertyList(PlistValue::Dictionary {{"a", 1}}, PropertyListFormat::xml));
                root.makeSymlink(root / "elsewhere.plist", file);
            },
            false},
        {"unreadable",
            [](auto &root, auto &file) {
                // Mode 0200 lets the owner write but not read. The contents are valid, so only the
                // permission can make the store come up empty.
                root.writeFile(
                    file, serializePropertyList(PlistValue::Dictionary {{"a", 1}}, PropertyListFormat::xml), 0200);
            },
            false},
    };
    for (const Case &c : cases) {
        if (c.name == "unreadable" && ::geteuid() == 0)
            continue; // root reads any file
        test::TemporaryFolder root;
        const std::string file = "prefs/domain.plist";
        c.make(root, file);
        // Taken before the store touches the path, to compare with the copy set aside or with the
        // file left in place.
        const std::string before = root.readFile(file);
        PropertyListStore store(root / file);
        EXPECT_TRUE(store.snapshot().empty()) << c.name;
        EXPECT_FALSE(store.value("a")) << c.name;
        const auto written = store.setValue("b", 2);
        EXPECT_EQ(written.has_value(), c.replaced) << c.name;
        if (c.replaced) {
            EXPECT_EQ(store.snapshot(), (PlistValue::Dictionary {{"b", 2}})) << c.name;
            // What the damaged file held is moved aside, never destroyed.
            const auto expected = before.empty() ? std::vector<std::string> {} : std::vector {before};
            EXPECT_EQ(test::damagedCopies(root / file), expected) << c.name;
        } else {
            EXPECT_EQ(root.readFile(file), before) << c.name;
            EXPECT_FALSE(store.removeValue("a")) << c.name;
        }
    }
}

TEST(PropertyListStore, ForeignDomainsStayInTheirFolder)
{
    test::TemporaryFolder root;
    const HomeLayout layout = HomeLayout::forHome(root / "home", ::getuid());
    root.makeFolder("home", 0700);
    // The domain becomes a file name under Library/Preferences, and the first write creates the
    // folders missing below home.
    PropertyListStore store = PropertyListStore::foreignDomain(layout, "com.example.app");
    EXPECT_EQ(store.path(), root / "home/Library/Preferences/com.example.app.plist");
    ASSERT_TRUE(store.setValue("key", "value"));
    EXPECT_EQ(permissions(root / "home/Library/Preferences"), 0700u);

    // Other applications often write the binary form.
    root.writeFile("home/Library/Preferences/com.example.binary.plist",
        serializePropertyList(PlistValue::Dictionary {{"n", 7}}, PropertyListFormat::binary));
    EXPECT_EQ(PropertyListStore::foreignDomain(layout, "com.example.binary").value("n"), PlistValue(7));

    // Names that are empty, only dots or contain a slash give a store with an empty path, which
    // reads as empty and refuses both writes and removals.
    for (const std::string domain : {"", ".", "..", "../escape", "a/b", "/etc/passwd"}) {
        PropertyListStore refused = PropertyListStore::foreignDomain(layout, domain);
        EXPECT_TRUE(refused.path().empty()) << domain;
        EXPECT_TRUE(refused.snapshot().empty()) << domain;
        EXPECT_FALSE(refused.setValue("key", 1)) << domain;
        EXPECT_FALSE(refused.removeValue("key")) << domain;
    }
    // These are the places the names would have reached: \"../escape\" resolves from
    // Library/Preferences to Library/escape.plist, and \"a/b\" would need a folder named a.
    EXPECT_FALSE(exists(root / "home/Library/escape.plist"));
    EXPECT_FALSE(exists(root / "home/Library/Preferences/a"));
}

TEST(PropertyListStore, ReadsSeeChangesMadeBehindItsBack)
{
    test::TemporaryFolder root;
    PropertyListStore store(root / "domain.plist");
    ASSERT_TRUE(store.setValue("a", 1));
    // Reading once before the file changes gives the store the chance to hold on to contents that
    // the next steps make stale.
    EXPECT_EQ(store.value("a"), PlistValue(1));

    // Rewritten in place: same file, other contents and size.
    {
        // Truncating keeps the same file instead of putting a new one in its place. The block ends
        // before the next read so that the stream is flushed and closed by then.
        std::ofstream out(root / "domain.plist", std::ios::binary | std::ios::trunc);
        out << serializePropertyList(PlistValue::Dictionary {{"a", 22}}, PropertyListFormat::xml);
    }
    EXPECT_EQ(store.value("a"), PlistValue(22));
    // Replaced by another file.
    ASSERT_TRUE(PropertyListStore(root / "domain.plist").setValue("b", 3));
    // Both keys are present, so the other store's write added \"b\" to what was on disk and the
    // first store then saw it.
    EXPECT_EQ(store.snapshot(), (PlistValue::Dictionary {{"a", 22}, {"b", 3}}));
    // Once the file is removed the store reads as empty again, whatever it returned before.
    ASSERT_EQ(::unlink((root / "domain.plist").c_str()), 0);
    EXPECT_TRUE(store.snapshot().empty());
}

TEST(PropertyListStore, WritersInTwoProcessesLoseNoUpdate)
{
    test::TemporaryFolder root;
    const std::string path = root / "domain.plist";
    EXPECT_TRUE(test::inTwoProcesses([&](int process) {
        // The store is built inside the callback, so each process opens its own and only the file
        // connects them.
        PropertyListStore store(path);
        bool written = true;
        // setValue stands to the left of &&, so every write runs even after one has failed. The
        // process number in the key keeps the two sets apart.
        for (int i = 0; i < 40; ++i)
            written = store.setValue(std::to_string(process) + "-" + std::to_string(i), i).has_value() && written;
        return written;
    }));
    // Two processes with 40 keys each make 80. An update based on an outdated reading would drop
    // the other side's key and leave fewer.
    EXPECT_EQ(PropertyListStore(path).snapshot().size(), 80u);
}

TEST(PropertyListStore, ConcurrentWritersLoseNoUpdate)
{
    test::TemporaryFolder root;
    PropertyListStore store(root / "domain.plist");
    // Here both threads share one store object, so its own calls must not overlap in a way that
    // loses a key. The prefixes a and b keep the keys distinct.
    auto writer = [&](const std::string &prefix) {
        for (int i = 0; i < 40; ++i)
            EXPECT_TRUE(store.setValue(prefix + std::to_string(i), i));
    };
    std::thread first(writer, "a");
    std::thread second(writer, "b");
    // Both joins come before the count, and before the store and the lambda that the threads refer
    // to go out of scope.
    first.join();
    second.join();
    EXPECT_EQ(store.snapshot().size(), 80u);
}

} // namespace
} // namespace quarnvel
