#include "apps/updates/check/AppsUpdateScanner.h"

#include "apps/updates/check/AppsUpdateCheckFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

namespace quarnvel::test {
namespace {

using nlohmann::json;
using Phase = AppsUpdateProgress::Phase;

// Homebrew's two reports for one installation.
struct BrewAnswers {
    AppsUpdateCommandResult outdated;
    AppsUpdateCommandResult installed;
};

AppsUpdateCommandResult report(const json &value)
{
    return {0, value.dump(), "", false, false, false};
}

AppsUpdateCommandResult casks(const std::vector<std::pair<std::string, std::string>> &tokenAndApp)
{
    json list = json::array();
    for (const auto &[token, app] : tokenAndApp)
        list.push_back({{"token", token}, {"installed", "1.0"}, {"artifacts", {{{"app", {app}}}}}});
    return report({{"casks", list}});
}

AppsUpdateCommandResult formulae(const std::vector<std::string> &tokens)
{
    json list = json::array();
    for (const std::string &token : tokens)
        list.push_back({{"name", token}, {"current_version", "2"}, {"installed_versions", {"1"}}});
    return report({{"casks", json::array()}, {"formulae", list}});
}

// A fixture with Homebrew executables, a fake launcher and fetch, and the progress seen.
struct ScanFixture {
    AppsFixture fixture;
    AppsUpdateScanner scanner {fixture.configuration(), {}, testHosts()};
    FakeFetch fetch;
    std::vector<std::string> commands; // executable and first argument, in order
    std::vector<AppsUpdateProgress> progress;

    ScanFixture()
    {
        scanner.environment.now = [] { return clock; };
        scanner.environment.fetch = fetch.function();
        scanner.environment.brewPaths = {fixture / "opt/brew", fixture / "usr/brew"};
    }

    void installBrews(std::map<std::string, BrewAnswers> answers)
    {
        for (const auto &[path, _] : answers)
            fixture.writeFile(path, "#!/bin/sh\n", 0755);
        scanner.environment.run
            = [this, answers = std::move(answers), root = fixture.root()](
                  const AppsUpdateCommand &command, std::stop_token) -> AppsUpdateResult<AppsUpdateCommandResult> {
            EXPECT_EQ(command.timeout, 120);
            commands.push_back(command.executable.substr(root.size() + 1) + " " + command.arguments.front());
            const BrewAnswers &brew = answers.at(command.executable.substr(root.size() + 1));
            return command.arguments.front() == "outdated" ? brew.outdated : brew.installed;
        };
    }

    [[nodiscard]] AppsApplication bundle(const std::string &name, PlistValue::Dictionary info = {})
    {
        info.merge(PlistValue::Dictionary {
            {"CFBundleIdentifier", "com.example." + name}, {"CFBundleShortVersionString", "1.0"}});
        fixture.makeBundle("Applications/" + name + ".app", info);
        return inventoried(fixture / ("Applications/" + name + ".app"), scanner.configuration);
    }

    [[nodiscard]] AppsUpdateResult<AppsUpdateScanResult> scan(std::vector<AppsApplication> apps)
    {
        AppsInventoryResult inventory;
        inventory.apps = std::move(apps);
        auto result = scanner.scan(inventory, [this](const AppsUpdateProgress &value) { progress.push_back(value); });
        if (result) {
            EXPECT_EQ(result->inventoryID, inventory.id);
        }
        return result;
    }
};

TEST(AppsUpdateScannerTest, HomebrewAndCatalogue)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    {
        SCOPED_TRACE("an empty inventory still asks every Homebrew");
        ScanFixture scan;
        scan.installBrews({{"opt/brew", {formulae({"python@3.9", "wget"}), casks({})}},
            {"usr/brew", {formulae({"python@3.12", "python"}), casks({})}}});
        const auto result = scan.scan({});
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(scan.commands,
            (std::vector<std::string> {"opt/brew outdated", "opt/brew info", "usr/brew outdated", "usr/brew info"}));
        std::vector<std::string> tokens;
        for (const AppsFormulaUpdate &formula : result->brewFormulaUpdates)
            tokens.push_back(formula.token);
        EXPECT_EQ(tokens, (std::vector<std::string> {"python", "python@3.12", "python@3.9", "wget"}));
        EXPECT_EQ(scan.progress,
            (std::vector<AppsUpdateProgress> {{0, 0, "", Phase::fetchingSources}, {0, 0, "", Phase::finished}}));
        EXPECT_TRUE(result->entries.empty());
        EXPECT_TRUE(result->issues.empty());
        EXPECT_TRUE(result->isComplete);
        EXPECT_EQ(result->checkedAt, clock);
        EXPECT_TRUE(scan.fetch.requests().empty());
    }
    {
        SCOPED_TRACE("duplicate path identities run nothing");
        ScanFixture scan;
        scan.installBrews({{"opt/brew", {formulae({}), casks({})}}});
        const AppsApplication viewer = scan.bundle("Viewer");
        const auto result = scan.scan({viewer, viewer});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(),
            "The app inventory contains duplicate path identities. Refresh before checking updates.");
        EXPECT_TRUE(scan.commands.empty());
        EXPECT_TRUE(scan.progress.empty());
    }
    {
        SCOPED_TRACE("one cask under both prefixes is nobody's; the catalogue fails with its address");
        ScanFixture scan;
        scan.installBrews({{"opt/brew", {formulae({}), casks({{"viewer", "Viewer.app"}})}},
            {"usr/brew", {formulae({}), casks({{"viewer", "Viewer.app"}, {"editor", "Editor.app"}})}}});
        const std::string catalog = "https://catalog.test/api/cask.json";
        scan.fetch.route(catalog, {404, ""});
        const AppsApplication viewer = scan.bundle("Viewer");
        const AppsApplication editor = scan.bundle("Editor");
        const auto result = scan.scan({viewer, editor});
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(scan.fetch.requests(), std::vector<std::string> {catalog});
        ASSERT_EQ(result->entries.size(), 2U);
        EXPECT_EQ(result->entries[0].message, "No supported update source was found.");
        EXPECT_EQ(result->entries[1].channel, AppsUpdateChannel::homebrew);
        EXPECT_EQ(result->issues, (std::vector<AppsIssue> {{catalog, "The update server returned HTTP 404."}}));
        EXPECT_FALSE(result->isComplete);
        EXPECT_EQ(scan.progress.size(), 5U); // sources twice, two checks, finished
        EXPECT_EQ(scan.progress[1], (AppsUpdateProgress {0, 2, "", Phase::fetchingSources}));
    }
    {
        SCOPED_TRACE("a failing Homebrew is an issue and the next one is still asked");
        ScanFixture scan;
        AppsUpdateCommandResult failed = formulae({"kept"});
        failed.exitCode = 1;
        AppsUpdateCommandResult truncated = casks({});
        truncated.truncated = true;
        scan.installBrews({{"opt/brew", {failed, casks({})}}, {"usr/brew", {formulae({"kept"}), truncated}}});
        // Every application is covered by its feed or the built-in one: no catalogue.
        const AppsApplication feed = scan.bundle("Feed", {{"SUFeedURL", "https://feeds.test/feed.xml"}});
        const AppsApplication builtIn = scan.bundle("Codex", {{"CFBundleIdentifier", "com.openai.codex"}});
        scan.fetch.route("https://feeds.test/feed.xml", {200, appcastFeed("1.0", "1")});
        scan.fetch.route(scan.scanner.builtInFeedAddress(), {200, appcastFeed("1.0", "1")});
        const auto result = scan.scan({feed, builtIn});
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(
            scan.commands, (std::vector<std::string> {"opt/brew outdated", "usr/brew outdated", "usr/brew info"}));
        EXPECT_EQ(result->issues,
            (std::vector<AppsIssue> {{scan.fixture / "opt/brew", "Homebrew could not finish checking updates."},
                {scan.fixture / "usr/brew", "Homebrew installation records were unavailable."}}));
        ASSERT_EQ(result->brewFormulaUpdates.size(), 1U);
        EXPECT_EQ(result->brewFormulaUpdates[0].brewPath, scan.fixture / "usr/brew");
        EXPECT_EQ(std::ranges::count(scan.fetch.requests(), "https://catalog.test/api/cask.json"), 0);
    }
    {
        SCOPED_TRACE("cancelled during the last Homebrew over an empty inventory: the scan still ends normally");
        ScanFixture scan;
        std::stop_source caller;
        scan.fixture.writeFile("opt/brew", "#!/bin/sh\n", 0755);
        scan.scanner.environment.run = [&](const AppsUpdateCommand &, std::stop_token stop) {
            caller.request_stop();
            EXPECT_TRUE(stop.stop_requested());
            return AppsUpdateResult<AppsUpdateCommandResult>(AppsUpdateCommandResult {-1, "", "", false, true, false});
        };
        const auto result = scan.scanner.scan({}, {}, caller.get_token());
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(result->issues,
            (std::vector<AppsIssue> {{scan.fixture / "opt/brew", "Homebrew could not finish checking updates."}}));
        EXPECT_FALSE(result->isComplete);
    }
}

// Six applications whose feeds wait at gates the test opens; each feed answers 500.
struct GatedFeeds {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::vector<std::size_t> started;
    std::set<std::size_t> open;
    int inFlight = 0;
    int most = 0;
    std::vector<AppsUpdateProgress> progress;

    static std::string feed(std::size_t index) { return "https://feeds.test/" + std::to_string(index) + ".xml"; }

    AppsUpdateFetch function()
    {
        return [this](const AppsUpdateURL &url, std::int64_t,
                   std::stop_token stop) -> AppsUpdateResult<AppsUpdateHTTPResponse> {
            const std::size_t index = std::stoul(url.path().substr(1));
            std::unique_lock lock(mutex);
            started.push_back(index);
            most = std::max(most, ++inFlight);
            changed.notify_all();
            const bool released = changed.wait(lock, stop, [&] { return open.contains(index); });
            --inFlight;
            changed.notify_all();
            if (!released)
                return std::unexpected(AppsError::cancelled());
            return AppsUpdateHTTPResponse {"", 500, url};
        };
    }

    void progressed(const AppsUpdateProgress &value)
    {
        std::lock_guard lock(mutex);
        progress.push_back(value);
        changed.notify_all();
    }

    // Waits (bounded, so a fault fails instead of hanging) until the condition holds.
    template <typename Condition> bool waitUntil(Condition condition)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), condition);
    }
};

struct SixApplications : ScanFixture {
    GatedFeeds gates;
    std::vector<AppsApplication> apps;

    SixApplications()
    {
        scanner.environment.fetch = gates.function();
        for (std::size_t index = 0; index < 6; ++index)
            apps.push_back(bundle("App" + std::to_string(index), {{"SUFeedURL", GatedFeeds::feed(index)}}));
    }

    [[nodiscard]] std::jthread start(AppsUpdateResult<AppsUpdateScanResult> &result, std::stop_token stop = {})
    {
        AppsInventoryResult inventory;
        inventory.apps = apps;
        return std::jthread([this, &result, inventory, stop] {
            result = scanner.scan(
                inventory, [this](const AppsUpdateProgress &value) { gates.progressed(value); }, stop);
        });
    }
};

TEST(AppsUpdateScannerTest, FourChecksAtATimeInInventoryOrder)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    SixApplications six;
    AppsUpdateResult<AppsUpdateScanResult> result = std::unexpected(AppsError::cancelled());
    std::jthread scanning = six.start(result);

    ASSERT_TRUE(six.gates.waitUntil([&] { return six.gates.started.size() == 4; }));
    const std::vector<std::size_t> finishing {3, 4, 5, 2, 1, 0};
    for (std::size_t taken = 0; taken < finishing.size(); ++taken) {
        {
            std::lock_guard lock(six.gates.mutex);
            six.gates.open.insert(finishing[taken]);
        }
        six.gates.changed.notify_all();
        ASSERT_TRUE(six.gates.waitUntil([&] {
            return std::ranges::count(six.gates.progress, Phase::checkingApps, &AppsUpdateProgress::phase)
                == static_cast<long>(taken + 1);
        }));
    }
    scanning.join();

    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(six.gates.most, 4);
    std::vector<std::size_t> firstFour(six.gates.started.begin(), six.gates.started.begin() + 4);
    std::ranges::sort(firstFour);
    EXPECT_EQ(firstFour, (std::vector<std::size_t> {0, 1, 2, 3}));
    EXPECT_EQ(std::vector(six.gates.started.begin() + 4, six.gates.started.end()), (std::vector<std::size_t> {4, 5}));

    ASSERT_EQ(result->entries.size(), 6U);
    for (std::size_t index = 0; index < 6; ++index) {
        const AppsUpdateEntry &entry = result->entries[index];
        EXPECT_EQ(entry.id, six.apps[index].id);
        EXPECT_EQ(entry.status, AppsUpdateCheckStatus::failed);
        EXPECT_EQ(entry.channel, AppsUpdateChannel::sparkle);
        EXPECT_EQ(entry.installedVersion, "1.0");
        EXPECT_EQ(entry.message, "The update server returned HTTP 500.");
        EXPECT_FALSE(entry.source);
    }
    ASSERT_EQ(result->issues.size(), 6U);
    for (std::size_t taken = 0; taken < finishing.size(); ++taken) {
        EXPECT_EQ(result->issues[taken].path, six.apps[finishing[taken]].url);
        EXPECT_EQ(six.gates.progress[taken + 1].name, six.apps[finishing[taken]].displayName);
        EXPECT_EQ(six.gates.progress[taken + 1].completed, static_cast<std::int64_t>(taken + 1));
    }
    EXPECT_EQ(six.gates.progress.back(), (AppsUpdateProgress {6, 6, "", Phase::finished}));
}

TEST(AppsUpdateScannerTest, CancellingReturnsNothingAndLeavesNoCheckRunning)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    SixApplications six;
    AppsUpdateResult<AppsUpdateScanResult> result;
    std::stop_source caller;
    std::jthread scanning = six.start(result, caller.get_token());
    // One check finishes first, so the window has moved before the cancellation.
    {
        std::lock_guard lock(six.gates.mutex);
        six.gates.open.insert(0);
    }
    six.gates.changed.notify_all();
    ASSERT_TRUE(six.gates.waitUntil([&] { return six.gates.started.size() == 5 && six.gates.inFlight == 4; }));
    caller.request_stop();
    scanning.join();

    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().apps());
    EXPECT_TRUE(result.error().apps()->isCancelled());
    EXPECT_EQ(six.gates.inFlight, 0);
    EXPECT_EQ(six.gates.started.size(), 5U);
    EXPECT_EQ(std::ranges::count(six.gates.progress, Phase::finished, &AppsUpdateProgress::phase), 0);
}

} // namespace
} // namespace quarnvel::test
