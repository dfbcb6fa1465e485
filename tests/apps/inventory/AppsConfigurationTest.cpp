/*
 * Checks the built-in application roots, the identity string derived from a configuration, the
 * production values, and the small value types that go with them. Several cases build a
 * configuration or record by hand, change one thing in a copy and compare it with the original, so
 * a failure points at the changed field. The production case instead asks AppsFS::validateContext
 * to judge the real account, so its expected outcome depends on whether the run is as root. The
 * tests share no state.
 */
#include "apps/inventory/AppsConfiguration.h"

#include "AppsFixture.h"
#include "apps/inventory/AppsError.h"
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsFileRecord.h"
#include "apps/inventory/AppsLocalTrashTransport.h"
#include "platform/HomeLayout.h"
#include "support/DistinctStat.h"

#include <gtest/gtest.h>

#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

TEST(AppsConfigurationTest, BuiltInRootsAreTheEightApprovedFoldersInOrder)
{
    const auto roots = AppsConfiguration::builtInRoots("/Users/ann");
    // Order counts, since the loop below compares by index. The two Caskroom paths share one
    // source, as do the two Input Methods folders, so a source alone does not identify a root.
    const std::vector<std::pair<std::string, AppsSource>> expected = {
        {"/Applications", AppsSource::applications},
        {"/Users/ann/Applications", AppsSource::userApplications},
        {"/Applications/Setapp", AppsSource::setapp},
        {"/opt/homebrew/Caskroom", AppsSource::homebrew},
        {"/usr/local/Caskroom", AppsSource::homebrew},
        {"/Library/Input Methods", AppsSource::inputMethods},
        {"/Users/ann/Library/Input Methods", AppsSource::inputMethods},
        {"/Users/ann/Library/Containers/io.playCoverWrapper.PlayCover/Applications", AppsSource::playCoverWrapper},
    };
    ASSERT_EQ(roots.size(), expected.size());
    for (std::size_t i = 0; i < roots.size(); ++i) {
        EXPECT_EQ(roots[i].url, expected[i].first);
        EXPECT_EQ(roots[i].source, expected[i].second);
        EXPECT_EQ(roots[i].maximumDepth, 2);
        EXPECT_TRUE(roots[i].resetsUtilitiesDepth);
    }
}

TEST(AppsConfigurationTest, NamespaceIdentityFollowsHomeAccountFixtureAndRootSet)
{
    AppsConfiguration base;
    base.home = "/Users/ann";
    base.uid = 501;
    base.roots = {{"/b", AppsSource::applications, 2, true}, {"/a", AppsSource::homebrew, 2, true}};
    const std::string identity = base.namespaceIdentity();
    // Home, uid, the word production and the sorted root paths are joined by NUL bytes. The
    // explicit length keeps what follows the first NUL: 10 + 1 + 3 + 1 + 10 + 1 + 2 + 1 + 2 = 31.
    // The literal is split before 501 because the digits would otherwise be read as part of the
    // octal escape.
    EXPECT_EQ(identity,
        std::string("/Users/ann\0"
                    "501\0production\0/a\0/b",
            31));

    // Root order, depth, source and the discovery limit must stay out of the identity. After the
    // swap index 0 is /a and index 1 is /b.
    AppsConfiguration reordered = base;
    std::swap(reordered.roots[0], reordered.roots[1]);
    reordered.roots[0].maximumDepth = 5;
    reordered.roots[1].source = AppsSource::setapp;
    reordered.maximumDiscoveryEntries = 3;
    EXPECT_EQ(reordered.namespaceIdentity(), identity);

    struct Case {
        const char *what;
        void (*change)(AppsConfiguration &);
    };
    // Each entry alters one input on a fresh copy of base, and that alone has to yield a different
    // identity.
    const Case changes[] = {
        {"home", [](AppsConfiguration &c) { c.home = "/Users/bob"; }},
        {"uid", [](AppsConfiguration &c) { c.uid = 502; }},
        {"fixture", [](AppsConfiguration &c) { c.fixtureRoot = "/tmp/QuarnvelAppsFixture-X"; }},
        {"root added",
            [](AppsConfiguration &c) {
                c.roots.push_back({"/c", AppsSource::applications, 2, true});
            }},
    };
    for (const Case &c : changes) {
        AppsConfiguration changed = base;
        c.change(changed);
        EXPECT_NE(changed.namespaceIdentity(), identity) << c.what;
    }
    // The fixture root takes the place of the word production, so the two identities differ even
    // with the same home, uid and roots.
    AppsConfiguration fixture = base;
    fixture.fixtureRoot = "/tmp/QuarnvelAppsFixture-X";
    EXPECT_NE(fixture.namespaceIdentity().find("/tmp/QuarnvelAppsFixture-X"), std::string::npos);
    EXPECT_EQ(fixture.namespaceIdentity().find("production"), std::string::npos);
}

// The production wiring: the account's own home and the complete catalogue, no fixture.
TEST(AppsConfigurationTest, ProductionValueIsTheAccountsCompleteCatalogue)
{
    const AppsConfiguration production = AppsConfiguration::production();
    EXPECT_FALSE(production.isFixture());
    EXPECT_EQ(production.uid, ::getuid());
    EXPECT_EQ(production.roots, AppsConfiguration::builtInRoots(production.home));
    EXPECT_EQ(production.maximumDiscoveryEntries, 100'000);
    EXPECT_EQ(production.maximumEntriesPerItem, 500'000);
    EXPECT_EQ(production.maximumMetadataBytes, 1'048'576);
    EXPECT_EQ(production.maximumTreeDepth, 128);
    EXPECT_TRUE(production.environment.grantedContainerRoots.empty());
    const auto roots = production.environment.darwinCacheRoots();
    ASSERT_EQ(roots.size(), 4u);
    EXPECT_TRUE(roots[0].ends_with("/T") && roots[3].ends_with("/X"));
    // Production signatures never pass: Linux has no code signing.
    EXPECT_FALSE(production.environment.codeSignatures.validate("/Applications/X.app").has_value());

    // Root is refused outright, so the same production value has two correct outcomes, depending
    // on who runs the test.
    const auto context = AppsFS::validateContext(production);
    if (::getuid() == 0)
        EXPECT_EQ(context.error(), AppsError::refused("Apps operations require the current unprivileged account."));
    else
        EXPECT_TRUE(context.has_value()) << context.error().message();

    AppsConfiguration shortened = production;
    shortened.roots.pop_back();
    AppsConfiguration moved = production;
    // The roots are rebuilt for the new home, so this configuration agrees with itself and is
    // refused only because the home is not the account's. The shortened copy has the right home
    // but lacks the last root of the catalogue.
    moved.home += "/elsewhere";
    moved.roots = AppsConfiguration::builtInRoots(moved.home);
    for (const AppsConfiguration &changed : {shortened, moved}) {
        // As root the account refusal would come back instead of the one expected below.
        if (::getuid() == 0)
            continue;
        EXPECT_EQ(AppsFS::validateContext(changed).error(),
            AppsError::refused(
                "Apps operations require the current home and the complete approved application catalog."));
    }

    // Removals go to the layout's Trash, which follows XDG_DATA_HOME as the desktop's does.
    const HomeLayout layout
        = HomeLayout::forHome("/fixture/home", ::getuid(), {}, XdgHomes {{}, "/fixture/data", {}, {}});
    EXPECT_EQ(AppsLocalTrashTransport::trashLocation(AppsConfiguration::production(layout)).homeTrash(),
        "/fixture/data/Trash");
}

TEST(AppsConfigurationTest, RecordsAreEqualOnlyWhenEveryFieldIs)
{
    AppsFileRecord record;
    record.relativePath = "Contents";
    record.changeNanoseconds = 5;
    record.mountId = 7;
    // Each copy differs from record in one field: a single nanosecond, a longer path, or the same
    // path on another mount is enough to make them unequal.
    AppsFileRecord changedTime = record;
    changedTime.changeNanoseconds = 6;
    AppsFileRecord renamed = record;
    renamed.relativePath = "Contents2";
    AppsFileRecord otherMount = record;
    otherMount.mountId = 8;
    EXPECT_EQ(record, AppsFileRecord(record));
    EXPECT_NE(record, changedTime);
    EXPECT_NE(record, renamed);
    EXPECT_NE(record, otherMount);

    AppsFileRecord first;
    first.inode = 1;
    AppsFileRecord second;
    second.inode = 2;
    // root() looks for a record with an empty relativePath, which is the default. A snapshot
    // holding only Contents has none; where two qualify the earlier one is returned, hence inode
    // 1.
    EXPECT_FALSE((AppsSnapshot {{record}, true}.root()));
    EXPECT_EQ((AppsSnapshot {{record, first, second}, true}.root()->inode), 1u);

    // The path and message are joined by a NUL, so the length 4 is spelled out; without it the
    // expected string would end after /a.
    EXPECT_EQ((AppsIssue {"/a", "b"}.id()), std::string("/a\0b", 4));
}

TEST(AppsConfigurationTest, RecordsTakeEveryIdentityFieldOfAStat)
{
    // Every field gets its own number, so two swapped assignments show up in the comparison.
    // Blocks count 512 bytes each, which makes 18 blocks 9216 allocated bytes, and the negative
    // modification time must keep its sign.
    RawStat stat = distinctStat(S_IFDIR);
    // The logical size whatever the type.
    const AppsFileRecord expected {.relativePath = "Contents", .device = 11, .mountId = 12, .inode = 13,
        .mode = S_IFDIR | 0640, .uid = 15, .gid = 16, .linkCount = 14, .logicalBytes = 17, .allocatedBytes = 18 * 512,
        .modificationSeconds = -19, .modificationNanoseconds = 20, .changeSeconds = 21, .changeNanoseconds = 22};
    EXPECT_EQ(AppsFileRecord::fromStat(stat, "Contents"), expected);

    stat.size = std::numeric_limits<std::uint64_t>::max();
    // This is 2^55 blocks, and 2^55 * 512 is 2^64, which wraps to 0 in 64 bits. The conversion has
    // to catch that overflow and clamp to the signed maximum, as it does for the oversized length
    // above.
    stat.blocks = std::numeric_limits<std::uint64_t>::max() / 512 + 1;
    const AppsFileRecord huge = AppsFileRecord::fromStat(stat);
    EXPECT_EQ(huge.logicalBytes, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(huge.allocatedBytes, std::numeric_limits<std::int64_t>::max());
}

TEST(AppsConfigurationTest, EnumerationsDecodeOnlyTheirExactTexts)
{
    // Decoding is case-sensitive and gives an empty result for an unknown text rather than some
    // default value.
    EXPECT_EQ(fromString<AppsMeasurementState>("partial"), AppsMeasurementState::partial);
    EXPECT_FALSE(fromString<AppsMeasurementState>("Partial"));
    EXPECT_EQ(fromString<AppsSource>("playCoverWrapper"), AppsSource::playCoverWrapper);
    EXPECT_FALSE(fromString<AppsSource>("linux"));
    EXPECT_EQ(fromString<AppsTrashStatus>("cancelled"), AppsTrashStatus::cancelled);
    EXPECT_EQ(toString(AppsAssociatedKind::temporaryCache), "temporaryCache");
    // Pins the number of sources, so adding or removing one means changing this line too.
    EXPECT_EQ(allAppsSources().size(), 11u);
    EXPECT_EQ(allAppsSorts().back(), AppsSort::installedAt);
    // message() gives the text alone; the errno value is kept beside it in the error.
    EXPECT_EQ(AppsError::filesystem("Cannot open the filesystem root.", EACCES).message(),
        "Cannot open the filesystem root.");
}

} // namespace
} // namespace quarnvel::test
