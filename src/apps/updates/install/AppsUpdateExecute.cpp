/*
 * Carries a reviewed update through to one outcome. execute proves that the plan is still current
 * and then picks a single route by a fixed order of tests; updateFormula does the same work for
 * Homebrew packages. Both Homebrew paths ask what is outdated, compare it with what was reviewed,
 * run the upgrade and then look for evidence of the new version, since an exit code alone does not
 * show what was installed. Nothing is kept between calls, so each check has to sit close before
 * the step that relies on it.
 */
#include "apps/inventory/AppsFS.h"
#include "apps/updates/check/AppsUpdateInstaller.h"
#include "apps/updates/check/AppsUpdateJSON.h"
#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/check/AppsUpdateText.h"
#include "apps/updates/check/AppsUpdateVersion.h"
#include "apps/updates/install/AppsUpdateExecution.h"
#include "foundation/FileUrl.h"
#include "foundation/SystemTools.h"

#include <algorithm>

namespace quarnvel {

namespace {

// Counted in graphemes by firstGraphemes, so a long error is not cut inside a character.
constexpr std::size_t longestCommandError = 2000;

// Exit code 0 is not enough: output that was truncated would be incomplete JSON for the parsers,
// so it counts as a failure too.
bool failed(const AppsUpdateCommandResult &result)
{
    return result.exitCode != 0 || result.timedOut || result.cancelled || result.truncated;
}

template <typename Range, typename Value> bool contains(const Range &range, const Value &value)
{
    return std::ranges::find(range, value) != std::ranges::end(range);
}

// Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole text comes back.
// "/Applications/Foo.app" gives "Foo.app"; a trailing slash would give an empty name.
std::string lastComponent(const std::string &path)
{
    return path.substr(path.rfind('/') + 1);
}

} // namespace

// An error here means the command gave no result. A command that ran and went wrong comes back as
// a value, so callers test both the result and failed().
AppsUpdateResult<AppsUpdateCommandResult> AppsUpdateExecution::brew(
    const std::string &path, std::vector<std::string> arguments, double timeout, std::stop_token stop) const
{
    return environment.run(AppsUpdateCommand {path, std::move(arguments), timeout}, stop);
}

AppsUpdateResult<AppsUpdateExecutionResult> AppsUpdateExecution::execute(
    const AppsUpdatePlan &plan, std::stop_token stop) const
{
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    if (auto context = AppsFS::validateContext(configuration); !context)
        return std::unexpected(context.error());
    // A plan aged exactly 600 seconds still passes and one aged 601 does not. A creation time in
    // the future gives a negative age, which counts as fresh, so the next test refuses plans dated
    // more than 60 seconds ahead.
    const bool fresh = environment.now() - plan.createdAt <= reviewLifetime;
    if (!fresh || environment.now() < plan.createdAt - clockSkew)
        return std::unexpected(AppsUpdateError::refused("The update review expired. Check the app again."));
    // Reads the application again. The new plan serves just for comparison; the reviewed one is
    // what the routes below receive.
    auto replanned = this->plan(plan.entry);
    if (!replanned)
        return std::unexpected(replanned.error());
    // The source test also backs the dereferences of entry.source further down.
    if (replanned->metadataDigest != plan.metadataDigest || !plan.entry.source)
        return std::unexpected(AppsUpdateError::refused("The update source changed."));

    const AppsUpdateEntry &entry = plan.entry;
    // Entries with an origin leave here, before the tests meant for application bundles.
    if (entry.application.origin)
        return installLinux(plan, stop);
    const AppsUpdateSource &source = *entry.source;
    const auto abilities = AppsUpdateInstaller::Abilities::of(
        configuration, systemTool(AppsUpdateInstaller::diskImageProgram).has_value());
    // The direct installer comes first, so a source it supports is installed here even if it also
    // has a homepage or comes from Homebrew.
    if (AppsUpdateInstaller::supports(entry, abilities)) {
        auto system = installSystem();
        if (!system)
            return std::unexpected(system.error());
        const AppsUpdateInstaller installer {configuration, environment, {}, {}, false, {}};
        return installer.install(plan, *system, {}, stop);
    }
    // A store source without a positive ID falls through to the homepage or to the app itself.
    if (source.kind == AppsUpdateSourceKind::appStore && source.appStoreID && *source.appStoreID > 0) {
        const auto link = AppsUpdateURL::parse(*source.handoffURL(hosts.appStoreLookup));
        if (!link)
            return std::unexpected(AppsUpdateError::refused("The update address could not be formed."));
        return handOff(plan, *link);
    }
    // Must precede the homepage test, or a cask with a homepage would open a web page instead of
    // being upgraded.
    if (source.kind == AppsUpdateSourceKind::homebrew)
        return upgradeCask(plan, stop);
    if (source.homepage) {
        if (auto https = AppsUpdateParsing::validateHTTPS(*source.homepage); !https)
            return std::unexpected(https.error());
        return handOff(plan, *source.homepage);
    }
    // The last route opens the installed app so that its own updater can finish. The source has to
    // name the same app as the entry, or another one would be launched.
    if (source.appURL != entry.application.url)
        return std::unexpected(AppsUpdateError::refused("The original updater app changed."));
    const auto app = AppsUpdateURL::parse(FileUrl::directory(entry.application.url).text());
    if (!app)
        return std::unexpected(AppsUpdateError::refused("The update address could not be formed."));
    return handOff(plan, *app);
}

// Opening the address is the whole of the work here, so success is reported as openedExternal and
// not as updated.
AppsUpdateResult<AppsUpdateExecutionResult> AppsUpdateExecution::handOff(
    const AppsUpdatePlan &plan, const AppsUpdateURL &url) const
{
    const AppsUpdateSource &source = *plan.entry.source;
    if (!environment.open(url))
        return AppsUpdateExecutionResult {
            AppsUpdateExecutionStatus::failed, "Could not open the app’s update destination."};
    if (source.kind == AppsUpdateSourceKind::appStore)
        return AppsUpdateExecutionResult {
            AppsUpdateExecutionStatus::openedExternal, "Finish the update in the App Store."};
    // Follows the order of routes in execute: with the store ruled out, a missing homepage means
    // that the app itself was opened.
    if (!source.homepage)
        return AppsUpdateExecutionResult {
            AppsUpdateExecutionStatus::openedExternal, "Finish the update in the app itself."};
    return AppsUpdateExecutionResult {
        AppsUpdateExecutionStatus::openedExternal, "Download page opened. Finish the update there."};
}

AppsUpdateResult<AppsUpdateExecutionResult> AppsUpdateExecution::upgradeCask(
    const AppsUpdatePlan &plan, std::stop_token stop) const
{
    const AppsUpdateEntry &entry = plan.entry;
    const AppsApplication &application = entry.application;
    const AppsUpdateSource &source = *entry.source;
    // The path is run as a program and the token becomes its argument, so both are checked before
    // the first command. The path has to be one that the environment lists.
    if (!source.brewToken || !AppsUpdateParsing::safeToken(*source.brewToken) || !source.brewPath
        || !contains(environment.brewPaths, *source.brewPath))
        return std::unexpected(AppsUpdateError::refused("The Homebrew update record is invalid."));
    const std::string &token = *source.brewToken;
    const std::string &brewPath = *source.brewPath;
    if (AppsFS::isRunning(application.url, application.bundleID, configuration))
        return AppsUpdateExecutionResult {
            AppsUpdateExecutionStatus::failed, "Quit " + application.displayName + " before trying again."};

    // Homebrew leaves casks that update themselves out of this list unless --greedy is given, and
    // such a cask would then look as if it had no update.
    auto outdatedRun = brew(brewPath, {"outdated", "--json=v2", "--greedy"}, queryTimeout, stop);
    if (!outdatedRun)
        return std::unexpected(outdatedRun.error());
    if (failed(*outdatedRun))
        return AppsUpdateExecutionResult {AppsUpdateExecutionStatus::failed, "Homebrew could not verify the update."};
    auto outdated = AppsUpdateParsing::brewOutdated(outdatedRun->stdoutText, brewPath);
    if (!outdated)
        return std::unexpected(outdated.error());
    const auto offered = outdated->casks.find(token);
    const std::optional<std::string> offeredVersion
        = offered == outdated->casks.end() ? std::nullopt : std::optional(offered->second);
    // An unlisted token leaves offeredVersion empty, which differs from a reviewed version just as
    // a changed one does. If 2.1 was reviewed and Homebrew now offers 2.2, the upgrade is refused.
    if (offeredVersion != entry.availableVersion)
        return std::unexpected(
            AppsUpdateError::refused("The Homebrew update changed since review. Refresh before continuing."));

    const auto noLongerManaged = [] { return AppsUpdateError::refused("Homebrew no longer manages this app."); };
    auto installedRun = brew(brewPath, {"info", "--cask", "--json=v2", "--installed"}, queryTimeout, stop);
    if (!installedRun)
        return std::unexpected(installedRun.error());
    if (failed(*installedRun))
        return std::unexpected(noLongerManaged());
    auto installed = AppsUpdateParsing::brewInstalled(installedRun->stdoutText, brewPath, outdated->casks);
    if (!installed)
        return std::unexpected(installed.error());
    const std::string bundleName = lastComponent(application.url);
    // Token and bundle name must match within one record. A token match alone would not show that
    // this cask installed the app being updated.
    if (!std::ranges::any_of(*installed, [&](const AppsUpdateBrewRecord &record) {
            return record.token == token && contains(record.appNames, bundleName);
        }))
        return std::unexpected(noLongerManaged());

    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    // The two queries above may take up to 120 seconds each, long enough for the app to be
    // replaced or started. Its files and its running state are therefore checked again right
    // before the upgrade.
    if (auto again = this->plan(entry); !again)
        return std::unexpected(again.error());
    if (AppsFS::isRunning(application.url, application.bundleID, configuration))
        return std::unexpected(
            AppsUpdateError::refused("The app started while its update was being prepared. Quit it and retry."));

    // The launcher lets an upgrade run on through a stop; only its time-out ends it.
    auto upgrade = brew(brewPath, {"upgrade", "--cask", "--", token}, upgradeTimeout, stop);
    if (!upgrade)
        return std::unexpected(upgrade.error());

    // What is on disk decides first: an upgrade that complained but left the new version is done.
    const auto metadata = AppsFS::metadata(application.url, configuration);
    // The same bundle ID must be present, so a different app at this path does not count. With 1.4
    // installed before, finding 1.5 means updated; finding 1.4 goes on to the tests below, even
    // after exit code 0.
    if (metadata && metadata->bundleID == application.bundleID && metadata->version && entry.installedVersion
        && AppsUpdateVersion::isNewer(*metadata->version, *entry.installedVersion))
        return AppsUpdateExecutionResult {AppsUpdateExecutionStatus::updated, "Updated to " + *metadata->version + "."};
    // Interruption and time-out are tested before the exit code, so that they keep their own
    // messages if the code is nonzero as well.
    if (upgrade->cancelled)
        return AppsUpdateExecutionResult {
            AppsUpdateExecutionStatus::cancelled, "The Homebrew update was interrupted. Recheck before retrying."};
    if (upgrade->timedOut)
        return AppsUpdateExecutionResult {
            AppsUpdateExecutionStatus::failed, "The Homebrew update timed out. Recheck before retrying."};
    if (upgrade->exitCode != 0 || upgrade->truncated)
        return AppsUpdateExecutionResult {AppsUpdateExecutionStatus::failed,
            upgrade->stderrText.empty() ? "Homebrew could not finish this update."
                                        : firstGraphemes(upgrade->stderrText, longestCommandError)};
    return AppsUpdateExecutionResult {
        AppsUpdateExecutionStatus::stillPending, "Still shows the old version. Try again later."};
}

AppsUpdateResult<AppsUpdateExecutionResult> AppsUpdateExecution::updateFormula(
    const AppsFormulaUpdate &formula, std::stop_token stop) const
{
    if (!AppsUpdateParsing::safeToken(formula.token) || !contains(environment.brewPaths, formula.brewPath))
        return std::unexpected(AppsUpdateError::refused("The Homebrew package record is invalid."));
    const std::string &brewPath = formula.brewPath;
    // Has three outcomes: an error if the run or the parsing fails, an empty value if Homebrew ran
    // but failed, and otherwise the list. The empty value refuses the update beforehand but leaves
    // it pending afterwards.
    const auto outdatedNow = [&]() -> AppsUpdateResult<std::optional<AppsUpdateBrewOutdated>> {
        auto run = brew(brewPath, {"outdated", "--json=v2", "--greedy"}, queryTimeout, stop);
        if (!run)
            return std::unexpected(run.error());
        if (failed(*run))
            return std::nullopt;
        auto parsed = AppsUpdateParsing::brewOutdated(run->stdoutText, brewPath);
        if (!parsed)
            return std::unexpected(parsed.error());
        return std::move(*parsed);
    };

    auto before = outdatedNow();
    if (!before)
        return std::unexpected(before.error());
    // Compares the whole record, not just the token, so a formula whose details differ from the
    // reviewed ones is refused before anything is changed.
    if (!*before || !contains((*before)->formulas, formula))
        return std::unexpected(
            AppsUpdateError::refused("The Homebrew package update changed. Refresh before continuing."));

    // The "--" ends option parsing, so the token is taken as a name.
    auto upgrade = brew(brewPath, {"upgrade", "--formula", "--", formula.token}, upgradeTimeout, stop);
    if (!upgrade)
        return std::unexpected(upgrade.error());
    // Comes before failed(), which also covers cancellation and would report it as a plain
    // failure.
    if (upgrade->cancelled)
        return AppsUpdateExecutionResult {
            AppsUpdateExecutionStatus::cancelled, "The package update was interrupted. Recheck before retrying."};
    if (failed(*upgrade))
        return AppsUpdateExecutionResult {AppsUpdateExecutionStatus::failed,
            upgrade->stderrText.empty() ? "Homebrew could not finish this package update."
                                        : firstGraphemes(upgrade->stderrText, longestCommandError)};

    // Shared by the paths below where the upgrade ran but no proof was found. They report it as
    // pending, since the package may well have changed.
    const AppsUpdateExecutionResult unverified {AppsUpdateExecutionStatus::stillPending,
        "The package command finished, but the expected installed version could not be verified."};
    auto info = brew(brewPath, {"info", "--formula", "--json=v2", "--installed"}, queryTimeout, stop);
    if (!info)
        return std::unexpected(info.error());
    if (failed(*info))
        return unverified;
    auto document
        = readUpdateJSON(info->stdoutText, AppsUpdateError::invalid("Homebrew returned an invalid update inventory."));
    if (!document)
        return std::unexpected(document.error());
    // Text that is not JSON is an error above; valid JSON of another shape just leaves the result
    // unverified.
    const nlohmann::json *formulae = document->is_object() ? jsonObjectArray(*document, "formulae") : nullptr;
    if (!formulae)
        return unverified;
    const auto record = std::ranges::find_if(*formulae, [&](const nlohmann::json &object) {
        const std::string *name = jsonString(object, "name");
        return name && *name == formula.token;
    });
    const nlohmann::json *versions = record == formulae->end() ? nullptr : jsonObjectArray(*record, "installed");
    // Homebrew can keep several versions side by side, so one match is enough. It must be newer
    // than the old version and not older than the offered one: going from 1.2 to 1.4, an installed
    // 1.3 fails while 1.4 and 1.5 pass.
    const bool installed = versions && std::ranges::any_of(*versions, [&](const nlohmann::json &object) {
        const std::string *version = jsonString(object, "version");
        return version && AppsUpdateVersion::isNewer(*version, formula.installedVersion)
            && !AppsUpdateVersion::isNewer(formula.availableVersion, *version);
    });
    if (!installed)
        return unverified;

    // Second proof: the inventory shows the version is there, and this query shows that Homebrew
    // has stopped offering an update.
    auto after = outdatedNow();
    if (!after)
        return std::unexpected(after.error());
    if (!*after)
        return AppsUpdateExecutionResult {AppsUpdateExecutionStatus::stillPending,
            "The package update finished, but its result could not be checked."};
    // Matches by token alone, unlike the first check, because an offer with other version numbers
    // still means an update is waiting.
    if (std::ranges::any_of(
            (*after)->formulas, [&](const AppsFormulaUpdate &outdated) { return outdated.token == formula.token; }))
        return AppsUpdateExecutionResult {
            AppsUpdateExecutionStatus::stillPending, "Still showing as available after recheck."};
    return AppsUpdateExecutionResult {AppsUpdateExecutionStatus::updated, "Package updated."};
}

} // namespace quarnvel
