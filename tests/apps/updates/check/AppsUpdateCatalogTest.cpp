/*
 * Parses Homebrew catalogue JSON into records keyed by app bundle name and checks which casks
 * survive. Each test starts from one valid cask, overrides some of its keys, and reads the result
 * for a given system version and processor architecture. Those two values select a variation and
 * decide whether the macOS requirements are met. A cask that cannot be used is left out without
 * failing the catalogue.
 */
#include "apps/updates/check/AppsUpdateParsing.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quarnvel::test {
namespace {

using nlohmann::json;

const std::string digestA(64, 'a');
const std::string digestB(64, 'b');

// The changes replace whole top-level keys and are not merged into them. Overriding artifacts, for
// example, discards the list built from the app argument, so the bundle names then come from the
// override.
json cask(const std::string &app, json changes = json::object())
{
    json base = {{"token", "viewer"}, {"name", {"Viewer"}}, {"desc", "A viewer"}, {"version", "2.0"},
        {"url", "https://example.com/viewer-2.0.dmg"}, {"homepage", "https://example.com/"}, {"sha256", digestA},
        {"artifacts", json::array({{{"app", {app}}}, {{"zap", {{{"trash", {"~/Library/Viewer"}}}}}}})}};
    base.update(changes);
    return base;
}

// Serialises the casks and parses them back. A failure is recorded without stopping the test, and
// the empty map returned then shows up as "absent" in later checks. The default system, 14.6.1 on
// arm64, is what the requirement cases are measured against.
std::map<std::string, AppsUpdateCatalogRecord> read(const json &casks, const std::string &system = "14.6.1",
    const std::string &architecture = "arm64")
{
    const auto records = AppsUpdateParsing::catalog(casks.dump(), architecture, system);
    EXPECT_TRUE(records) << records.error().message();
    return records ? *records : std::map<std::string, AppsUpdateCatalogRecord> {};
}

// Keeps two outcomes apart: "absent" means no record exists under that name, "none" means that the
// record exists but carries no download address.
std::string download(const std::map<std::string, AppsUpdateCatalogRecord> &records, const std::string &app)
{
    const auto found = records.find(app);
    if (found == records.end())
        return "absent";
    return found->second.downloadURL ? found->second.downloadURL->text() : "none";
}

TEST(AppsUpdateCatalogTest, MalformedCatalogues)
{
    const AppsUpdateFailure invalid = AppsUpdateError::invalid("The Homebrew catalog is invalid.");
    const AppsUpdateFailure syntax = AppsUpdateParsing::unreadableData();
    // An empty object is refused because the top level must be an array, yet an empty array is a
    // valid catalogue with no records. The 513 nested arrays are balanced and fail on shape, not
    // as unreadable text.
    const std::pair<std::string, AppsUpdateFailure> cases[] = {
        {"{}", invalid},
        {R"({"casks": []})", invalid},
        {"[1, {}]", invalid},
        {"[[]]", invalid},
        {"[", syntax},
        {"\"x\"", syntax},
        {std::string(513, '[') + std::string(513, ']'), invalid},
    };
    for (const auto &[bytes, error] : cases)
        EXPECT_EQ(AppsUpdateParsing::catalog(bytes, "arm64", "14.6.1").error(), error) << bytes.substr(0, 40);
    EXPECT_TRUE(read(json::array()).empty());
}

TEST(AppsUpdateCatalogTest, Variations)
{
    const json variations = {{"arm64_sequoia", {{"url", "https://example.com/arm.dmg"}, {"sha256", digestB}}},
        {"sequoia", {{"url", "https://example.com/intel.dmg"}}}};
    const json casks = json::array({cask("Viewer.app", {{"variations", variations}})});
    struct Case {
        const char *system;
        const char *architecture;
        const char *download;
    };
    // On 15.1, arm64 takes the prefixed key and other architectures the bare one. The match is
    // case-sensitive, so "ARM64" gets the bare entry as well. A system without a matching
    // variation, such as 16.0 or an empty version, keeps the base address. Empty version parts are
    // skipped, so "..15" counts as 15.
    const Case cases[] = {
        {"15.1", "arm64", "https://example.com/arm.dmg"},
        {"15.1", "x86_64", "https://example.com/intel.dmg"},
        {"15.1", "ARM64", "https://example.com/intel.dmg"},
        {"16.0", "arm64", "https://example.com/viewer-2.0.dmg"},
        {"14.6.1", "arm64", "https://example.com/viewer-2.0.dmg"},
        {"", "arm64", "https://example.com/viewer-2.0.dmg"},
        {"..15", "arm64", "https://example.com/arm.dmg"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(download(read(casks, c.system, c.architecture), "Viewer.app"), c.download)
            << c.system << " " << c.architecture;
    // The variation replaces the digest together with the address; keeping digestA would pair the
    // new download with the wrong checksum.
    EXPECT_EQ(read(casks, "15.1")["Viewer.app"].sha256, digestB);

    // Variations holding anything but objects are not used.
    const json odd = json::array(
        {cask("Viewer.app", {{"variations", {{"arm64_sequoia", {{"url", "https://example.com/arm.dmg"}}}, {"x", 1}}}})});
    EXPECT_EQ(download(read(odd, "15.1"), "Viewer.app"), "https://example.com/viewer-2.0.dmg");
}

TEST(AppsUpdateCatalogTest, UnusableCasks)
{
    struct Case {
        const char *name;
        json changes;
        std::string download; // "absent" when the cask is left out
    };
    // Missing version parts count as 0, so 14.6.1 is above 14.6.0 and fails "<= 14.6", and it does
    // not equal 14 either. An unknown operator, an empty list or a number in a list drops the
    // cask, while macos given as text is ignored. An insecure download costs the record its
    // address; with an insecure homepage too, the cask goes.
    const Case cases[] = {
        {"usable", json::object(), "https://example.com/viewer-2.0.dmg"},
        {"disabled", {{"disabled", true}}, "absent"},
        {"disabled as text", {{"disabled", "true"}}, "https://example.com/viewer-2.0.dmg"},
        {"latest", {{"version", "latest"}}, "absent"},
        {"control character", {{"version", "2.0\u0007"}}, "absent"},
        {"no version", {{"version", nullptr}}, "absent"},
        {">= 12", {{"depends_on", {{"macos", {{">=", {"12"}}}}}}}, "https://example.com/viewer-2.0.dmg"},
        {">= 15", {{"depends_on", {{"macos", {{">=", "15"}}}}}}, "absent"},
        {"== 13 or 14", {{"depends_on", {{"macos", {{"==", {"13", "14"}}}}}}}, "absent"},
        {"< 15 and > 13", {{"depends_on", {{"macos", {{"<", {"15"}}, {">", {"13"}}}}}}},
            "https://example.com/viewer-2.0.dmg"},
        {"<= 14.6", {{"depends_on", {{"macos", {{"<=", {"14.6"}}}}}}}, "absent"},
        {"unknown operator", {{"depends_on", {{"macos", {{"~>", {"12"}}}}}}}, "absent"},
        {"empty list", {{"depends_on", {{"macos", {{">=", json::array()}}}}}}, "absent"},
        {"number in list", {{"depends_on", {{"macos", {{">=", {"12", 13}}}}}}}, "absent"},
        {"macos as text", {{"depends_on", {{"macos", ">= :monterey"}}}}, "https://example.com/viewer-2.0.dmg"},
        {"other requirement only", {{"depends_on", {{"arch", {"arm64"}}}}}, "https://example.com/viewer-2.0.dmg"},
        {"http download, https homepage", {{"url", "http://example.com/v.dmg"}}, "none"},
        {"both insecure", {{"url", "http://example.com/v.dmg"}, {"homepage", "http://example.com/"}}, "absent"},
        {"no artifacts", {{"artifacts", "Viewer.app"}}, "absent"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(download(read(json::array({cask("Viewer.app", c.changes)})), "Viewer.app"), c.download) << c.name;

    // On 14.0.0 the missing parts of "14" count as 0.
    const json equal = json::array({cask("Viewer.app", {{"depends_on", {{"macos", {{"==", {"13", "14"}}}}}}})});
    // The listed versions are alternatives: 13 does not match, but 14 does, and one match is
    // enough.
    EXPECT_NE(download(read(equal, "14.0.0"), "Viewer.app"), "absent");
}

TEST(AppsUpdateCatalogTest, DigestsAndAmbiguousNames)
{
    const std::pair<json, std::optional<std::string>> digests[] = {
        {digestA, digestA}, {"no_check", std::nullopt}, {std::string(64, 'A'), std::nullopt},
        {std::string(63, 'a'), std::nullopt}, {7, std::nullopt},
    };
    // A digest is kept if it is 64 lowercase hex digits. Anything else, including uppercase or 63
    // digits, leaves the field empty.
    for (const auto &[digest, expected] : digests)
        EXPECT_EQ(read(json::array({cask("Viewer.app", {{"sha256", digest}})}))["Viewer.app"].sha256, expected)
            << digest;

    // Two usable casks claiming Shared.app make the name ambiguous, so neither is kept, and one
    // cask naming Twice.app twice has the same effect. The disabled Kept.app cask does not count
    // as a rival, so version 4.0 stays. One cask with two different apps gives an equal record
    // under each name.
    const json casks = json::array({
        cask("Shared.app"),
        cask("Shared.app", {{"version", "3.0"}}),
        cask("Kept.app", {{"disabled", true}}),
        cask("Kept.app", {{"version", "4.0"}}),
        cask("Twice.app", {{"artifacts", json::array({{{"app", {"Twice.app", "Twice.app"}}}})}}),
        cask("One.app", {{"artifacts", json::array({{{"app", {"One.app", "Two.app"}}}})}}),
    });
    const auto records = read(casks);
    EXPECT_FALSE(records.contains("Shared.app"));
    EXPECT_FALSE(records.contains("Twice.app"));
    ASSERT_TRUE(records.contains("Kept.app"));
    EXPECT_EQ(records.at("Kept.app").version, "4.0");
    ASSERT_TRUE(records.contains("One.app") && records.contains("Two.app"));
    EXPECT_EQ(records.at("One.app"), records.at("Two.app"));
}

} // namespace
} // namespace quarnvel::test
