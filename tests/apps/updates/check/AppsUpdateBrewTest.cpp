/*
 * Feeds JSON text to the two Homebrew readers and compares what comes back. The outdated reader
 * yields a map from cask token to new version plus a list of formula updates. The installed reader
 * yields records of installed casks with their app bundle names, and takes such a map to fill in
 * available versions. An unusable entry is dropped by itself, while a report of the wrong overall
 * shape fails as a whole.
 */
#include "apps/updates/check/AppsUpdateParsing.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quarnvel::test {
namespace {

using nlohmann::json;

// Both readers take this path and must hand it back unchanged in each formula update and installed
// record.
const std::string brew = "/opt/homebrew/bin/brew";
const AppsUpdateFailure invalidOutdated = AppsUpdateError::invalid("Homebrew returned an invalid update inventory.");
const AppsUpdateFailure invalidInstalled = AppsUpdateError::invalid("Homebrew installed records are invalid.");

TEST(AppsUpdateBrewTest, MalformedReports)
{
    struct Case {
        std::string bytes;
        AppsUpdateFailure outdated;
        std::optional<AppsUpdateFailure> installed; // nothing: the installed reader takes it
    };
    // Expected for text that does not parse and for a bare string or number. A parsed object or
    // array of the wrong shape gets the reader's own message instead, as the 600 balanced brackets
    // do.
    const AppsUpdateFailure syntax = AppsUpdateParsing::unreadableData();
    const Case cases[] = {
        {"", syntax, syntax},
        {"{\"casks\": [", syntax, syntax},
        {"\"casks\"", syntax, syntax},
        {"42", syntax, syntax},
        {"{}", invalidOutdated, invalidInstalled},
        {"[]", invalidOutdated, invalidInstalled},
        {R"({"casks": {}, "formulae": []})", invalidOutdated, invalidInstalled},
        {R"({"casks": [1], "formulae": []})", invalidOutdated, invalidInstalled},
        {R"({"casks": [], "formulae": [[]]})", invalidOutdated, std::nullopt},
        {std::string(600, '[') + std::string(600, ']'), invalidOutdated, invalidInstalled},
        {"{\"casks\": [{\"token\": \"caf\xff\"}], \"formulae\": []}", syntax, syntax},
    };
    for (const Case &c : cases) {
        const auto outdated = AppsUpdateParsing::brewOutdated(c.bytes, brew);
        ASSERT_FALSE(outdated) << c.bytes.substr(0, 60);
        EXPECT_EQ(outdated.error(), c.outdated) << c.bytes.substr(0, 60);
        const auto installed = AppsUpdateParsing::brewInstalled(c.bytes, brew, {});
        EXPECT_EQ(installed.has_value(), !c.installed) << c.bytes.substr(0, 60);
        // Both conditions must hold before either side is dereferenced; a mismatch has already
        // been reported just above.
        if (!installed && c.installed) {
            EXPECT_EQ(installed.error(), *c.installed) << c.bytes.substr(0, 60);
        }
    }
}

TEST(AppsUpdateBrewTest, OutdatedCasksAndFormulae)
{
    // The token stands in when name is not a string, so zoom survives its array name. Firefox is
    // listed twice and the later entry wins, giving 121.0. A cask is dropped for the version
    // "latest", a tab or a number as version, an uppercase name, a leading dash, or 257
    // characters, while 256 still pass.
    const json report = {
        {"casks",
            {
                {{"name", "firefox"}, {"current_version", "120.0"}},
                {{"name", json::array({"Firefox"})}, {"token", "zoom"}, {"current_version", "5.17"}},
                {{"name", "latest-app"}, {"current_version", "latest"}},
                {{"name", "Upper"}, {"current_version", "1.0"}},
                {{"name", "-rf"}, {"current_version", "1.0"}},
                {{"name", std::string(257, 'a')}, {"current_version", "1.0"}},
                {{"name", std::string(256, 'b')}, {"current_version", "1.0"}},
                {{"name", "tabbed"}, {"current_version", "1.0\t2"}},
                {{"name", "numbered"}, {"current_version", 3}},
                {{"token", "firefox"}, {"current_version", "121.0"}},
            }},
        {"formulae",
            {
                {{"name", "wget"}, {"current_version", "1.24"}, {"installed_versions", {"1.21", "1.20"}}},
                {{"name", "curl"}, {"current_version", "8.5"}, {"installed_versions", json::array()}},
                {{"name", "jq"}, {"current_version", "1.7"}, {"installed_versions", {"1.6", 2}}},
                {{"token", "git"}, {"current_version", "2.43"}, {"installed_versions", {"2.42"}}},
                {{"name", "latest"}, {"current_version", "latest"}, {"installed_versions", {"x"}}},
            }},
    };
    const auto outdated = AppsUpdateParsing::brewOutdated(report.dump(), brew);
    ASSERT_TRUE(outdated) << outdated.error().message();
    const std::map<std::string, std::string> casks {
        {"firefox", "121.0"}, {"zoom", "5.17"}, {std::string(256, 'b'), "1.0"}};
    EXPECT_EQ(outdated->casks, casks);
    // The installed version is the first list element, 1.21 for wget. An empty list (curl), a
    // number in the list (jq) or a token without a name (git) drops the formula.
    const std::vector<AppsFormulaUpdate> formulas {
        {"wget", "1.21", "1.24", brew},
        {"latest", "x", "latest", brew}, // Homebrew's verdict on formulae is trusted
    };
    EXPECT_EQ(outdated->formulas, formulas);

    const auto empty = AppsUpdateParsing::brewOutdated(R"({"casks": [], "formulae": []})", brew);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->casks.empty());
    EXPECT_TRUE(empty->formulas.empty());
}

TEST(AppsUpdateBrewTest, InstalledCasks)
{
    // The suffix adds four characters, so the 252-letter name reaches 256 and is dropped, while
    // the 251-letter one makes 255 and stays. Nested, hidden, uppercase-suffixed and non-text
    // items go too, but a repeated Firefox.app is kept twice.
    const json artifacts = json::array({
        {{"app", json::array({"Firefox.app", {{"target", "Renamed.app"}}, "Nested/Evil.app", ".Hidden.app",
                     "Shout.APP", std::string(252, 'n') + ".app", std::string(251, 'm') + ".app", 7})}},
        {{"uninstall", json::array({{{"quit", "org.mozilla.firefox"}}})}},
        {{"app", json::array({"Firefox.app"})}},
    });
    const json report = {{"casks",
        {
            {{"token", "firefox"}, {"installed", "120.0"}, {"artifacts", artifacts}},
            {{"token", "empty-installed"}, {"installed", ""}, {"artifacts", artifacts}},
            {{"token", "not-installed"}, {"installed", nullptr}},
            {{"token", "Upper"}, {"installed", "1"}},
            {{"token", "cli-only"}, {"installed", "2.0"}, {"artifacts", json::array({"binary", {{"app", {"X.app"}}}})}},
            {{"token", "zoom"}, {"installed", "5.0"}, {"artifacts", json::array({{{"app", "Zoom.app"}}})}},
        }}};
    // The map gives firefox its 121.0; "other" matches no installed cask and creates no record.
    // Casks whose artifacts yield no bundle names, cli-only and zoom, still get a record.
    const auto records
        = AppsUpdateParsing::brewInstalled(report.dump(), brew, {{"firefox", "121.0"}, {"other", "1.0"}});
    ASSERT_TRUE(records) << records.error().message();
    const std::vector<AppsUpdateBrewRecord> expected {
        {"firefox", brew, {"Firefox.app", std::string(251, 'm') + ".app", "Firefox.app"}, "121.0"},
        {"cli-only", brew, {}, std::nullopt},
        {"zoom", brew, {}, std::nullopt},
    };
    EXPECT_EQ(*records, expected);

    const auto none = AppsUpdateParsing::brewInstalled(R"({"casks": []})", brew, {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

} // namespace
} // namespace quarnvel::test
