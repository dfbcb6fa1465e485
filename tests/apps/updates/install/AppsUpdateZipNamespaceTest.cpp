/*
 * Judges whether the names and links of an archive can exist together and stay inside the
 * extraction folder. Entries are built in memory and passed straight to the validator, so neither
 * a ZIP file nor the disk is involved. The tests cover the step budget that bounds link
 * resolution, a table of link graphs with their expected sentences, cycles and cancellation, and
 * the folded keys under which differently spelled names count as equal.
 */
#include "apps/updates/install/AppsUpdateZip.h"

#include <gtest/gtest.h>

using namespace quarnvel;

namespace {

using Kind = AppsUpdateZipEntry::Kind;

// Leaves kind at its default, which the validator treats as a regular file: the table expects a
// refusal when another entry lies below one.
AppsUpdateZipEntry file(std::string name)
{
    AppsUpdateZipEntry entry;
    entry.name = std::move(name);
    return entry;
}

AppsUpdateZipEntry folder(std::string name)
{
    AppsUpdateZipEntry entry = file(std::move(name));
    entry.kind = Kind::directory;
    return entry;
}

AppsUpdateZipEntry linkTo(std::string name, std::string target)
{
    AppsUpdateZipEntry entry = file(std::move(name));
    entry.kind = Kind::symlink;
    entry.linkTarget = std::move(target);
    return entry;
}

// Turns acceptance into a fixed word so that the tables can hold one expected string per row.
std::string outcome(const std::vector<AppsUpdateZipEntry> &entries)
{
    const auto result = AppsUpdateZip::validateNamespace(entries);
    return result ? "accepted" : result.error().message();
}

// Joins the given number of one-letter components, so 3 gives d/d/d. Anything below 1 still gives
// a single d.
std::string deepPath(int components)
{
    std::string path = "d";
    for (int i = 1; i < components; ++i)
        path += "/d";
    return path;
}

} // namespace

TEST(AppsUpdateZipNamespaceTest, StepBudget)
{
    // The limit is 256 steps per entry, held between 4,096 and 4,000,000. So 15 entries would give
    // 3,840 and are raised to the floor, 16 land exactly on it, and 20,000 would give 5,120,000
    // and are cut to the ceiling.
    EXPECT_EQ(AppsUpdateZip::namespaceStepLimit(15), 4096);
    EXPECT_EQ(AppsUpdateZip::namespaceStepLimit(16), 4096);
    EXPECT_EQ(AppsUpdateZip::namespaceStepLimit(100), 25600);
    EXPECT_EQ(AppsUpdateZip::namespaceStepLimit(20000), 4'000'000);

    // 32 links, each a chain through the one before it: every resolution costs more than
    // the last, and the whole archive runs out of its 8,192 steps.
    std::vector<AppsUpdateZipEntry> chain {folder("d")};
    // The dot components lead nowhere but still cost steps. With only 32 links in the chain, the
    // limit of 128 expansions for cycles is not reached, so the budget is what stops it.
    chain.push_back(linkTo("l0", "d/./././././././././././././././././././././././././././././././."));
    for (int i = 1; i < 32; ++i)
        chain.push_back(linkTo("l" + std::to_string(i), "l" + std::to_string(i - 1) + "/./././././././././././././././."));
    EXPECT_EQ(outcome(chain), "The ZIP update link graph exceeds its bounded validation budget.");
}

TEST(AppsUpdateZipNamespaceTest, LinkGraphTable)
{
    struct Case {
        const char *what;
        std::vector<AppsUpdateZipEntry> entries;
        const char *outcome;
    };
    // Targets are resolved from the folder that holds the link: ../name in a/l lands beside a,
    // while ../../name climbs out. A target need not be listed, as F/Lib shows by leading to
    // F/Versions/A/Lib. Depth is counted after links are expanded, so b with only 30 written
    // components is refused, because a contributes 100 and the rest 29, making 129.
    const Case cases[] = {
        {"plain tree", {folder("App"), folder("App/Contents"), file("App/Contents/Info.plist")}, "accepted"},
        {"framework links", {folder("F"), folder("F/Versions"), folder("F/Versions/A"), linkTo("F/Versions/Current", "A"),
                                linkTo("F/Lib", "Versions/Current/Lib")},
            "accepted"},
        {"link to an unlisted path", {linkTo("l", "nowhere/else")}, "accepted"},
        {"top-level escape", {linkTo("l", "../outside")}, "The ZIP update link escapes its extraction folder."},
        {"one level down, up and over", {folder("a"), linkTo("a/l", "../name")}, "accepted"},
        {"two levels up from one down", {folder("a"), linkTo("a/l", "../../name")},
            "The ZIP update link escapes its extraction folder."},
        {"two-link cycle", {linkTo("a", "b"), linkTo("b", "a")}, "The ZIP update contains a cyclic link chain."},
        {"dot target", {linkTo("l", ".")}, "The ZIP update link targets its extraction root."},
        {"up to the root", {folder("a"), linkTo("a/l", "..")}, "The ZIP update link targets its extraction root."},
        {"doubled slash", {linkTo("l", "a//b")}, "The ZIP update contains an ambiguous link target."},
        {"trailing slash", {linkTo("l", "a/")}, "The ZIP update contains an ambiguous link target."},
        {"file below a file", {file("a"), file("a/b")}, "The ZIP update places files below a regular file."},
        {"link through a file", {file("a"), linkTo("l", "a/b")}, "The ZIP update places files below a regular file."},
        {"link through a link to a file", {file("a"), linkTo("m", "a"), linkTo("l", "m/b")},
            "The ZIP update places files below a regular file."},
        {"entry below a link", {folder("real"), linkTo("alias", "real"), file("alias/x")},
            "ZIP entries below symbolic-link aliases require the app’s own updater."},
        {"entry below a link in another case", {folder("real"), linkTo("Alias", "real"), file("aLIAS/x")},
            "ZIP entries below symbolic-link aliases require the app’s own updater."},
        {"128 resolved components", {linkTo("l", deepPath(128))}, "accepted"},
        {"129 resolved components", {linkTo("l", deepPath(129))}, "The ZIP update link is too deeply nested."},
        {"chain deeper than 128", {linkTo("a", deepPath(100)), linkTo("b", "a/" + deepPath(29))},
            "The ZIP update link is too deeply nested."},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.what);
        EXPECT_EQ(outcome(item.entries), item.outcome);
    }
}

TEST(AppsUpdateZipNamespaceTest, CycleEndsLongBeforeTheBudgetAndCancels)
{
    // A cycle of links each adding a "./": the 129th expansion is refused first.
    EXPECT_EQ(outcome({linkTo("a", "./b"), linkTo("b", "./a")}), "The ZIP update contains a cyclic link chain.");

    // Stop is requested before the call and the single entry is valid by itself, so only the
    // cancellation can cause the failure.
    std::stop_source stop;
    stop.request_stop();
    const auto result = AppsUpdateZip::validateNamespace({file("a")}, stop.get_token());
    ASSERT_FALSE(result);
    // Must hold before the next line, which reads through the returned pointer.
    ASSERT_TRUE(result.error().apps());
    EXPECT_TRUE(result.error().apps()->isCancelled());
}

TEST(AppsUpdateZipNamespaceTest, FoldedKeysJoinCaseAndComposition)
{
    // The first name has a precomposed é, the second an e followed by the combining accent U+0301.
    // They differ in case as well, so the key has to remove both differences.
    EXPECT_EQ(AppsUpdateZip::foldedKey("Caf\xC3\xA9"), AppsUpdateZip::foldedKey("cafe\xCC\x81"));
    // Folding can change the length, as ß matches ss. The literal is split because a hex escape
    // would otherwise take the following e as another digit.
    EXPECT_EQ(AppsUpdateZip::foldedKey("STRASSE"), AppsUpdateZip::foldedKey("stra\xC3\x9F" "e"));
    EXPECT_NE(AppsUpdateZip::foldedKey("a"), AppsUpdateZip::foldedKey("b"));
}
