/*
 * Reads the JSON that Homebrew prints about its packages. One reader collects outdated casks and
 * formulae; another lists the installed casks and looks up each one's newer version in a map keyed
 * by token, like the casks the first one gathers. Bundle names come from a helper that the
 * catalogue reader shares. A missing top-level array fails the whole answer, while a single
 * unusable entry is skipped.
 */
#include "apps/updates/check/AppsUpdateJSON.h"
#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/check/AppsUpdateVersion.h"

namespace quarnvel {

namespace {

constexpr std::size_t longestBundleName = 255;

// Accepts a plain bundle file name: "Foo.app" passes, while "Sub/Foo.app" and a bare ".app" do
// not. The length is counted in bytes.
bool usableBundleName(const std::string &name)
{
    return name.ends_with(".app") && name.find('/') == std::string::npos && !name.starts_with('.')
        && name.size() <= longestBundleName;
}

} // namespace

AppsUpdateResult<AppsUpdateBrewOutdated> AppsUpdateParsing::brewOutdated(std::string_view bytes, const std::string &brew)
{
    const AppsUpdateError invalid = AppsUpdateError::invalid("Homebrew returned an invalid update inventory.");
    auto parsed = readUpdateJSON(bytes, invalid);
    if (!parsed)
        return std::unexpected(parsed.error());
    const nlohmann::json *casks = jsonObjectArray(*parsed, "casks");
    const nlohmann::json *formulae = jsonObjectArray(*parsed, "formulae");
    if (!casks || !formulae)
        return std::unexpected(invalid);

    AppsUpdateBrewOutdated outdated;
    for (const nlohmann::json &cask : *casks) {
        const std::string *token = jsonString(cask, "name");
        // The token key is read only when "name" gives no string; a name that fails safeToken is
        // not replaced by it.
        if (!token)
            token = jsonString(cask, "token");
        const std::string *version = jsonString(cask, "current_version");
        // "latest" is Homebrew's marker for a cask without a version number, so there is nothing
        // to compare.
        if (!token || !safeToken(*token) || !version || !AppsUpdateVersion::valid(*version) || *version == "latest")
            continue;
        // If a token comes twice, the later version replaces the earlier.
        outdated.casks.insert_or_assign(*token, *version);
    }
    for (const nlohmann::json &formula : *formulae) {
        const std::string *name = jsonString(formula, "name");
        const std::string *version = jsonString(formula, "current_version");
        if (!name || !safeToken(*name) || !version || !AppsUpdateVersion::valid(*version))
            continue;
        const auto installed = formula.find("installed_versions");
        // The empty test is needed because all_of holds for an empty array and front() must not be
        // called on one. With ["1.2", "1.3"] the installed version reported is "1.2".
        if (installed == formula.end() || !installed->is_array() || installed->empty()
            || !std::ranges::all_of(*installed, [](const nlohmann::json &value) { return value.is_string(); }))
            continue;
        outdated.formulas.push_back({*name, installed->front().get<std::string>(), *version, brew});
    }
    return outdated;
}

AppsUpdateResult<std::vector<AppsUpdateBrewRecord>> AppsUpdateParsing::brewInstalled(
    std::string_view bytes, const std::string &brew, const std::map<std::string, std::string> &outdated)
{
    const AppsUpdateError invalid = AppsUpdateError::invalid("Homebrew installed records are invalid.");
    auto parsed = readUpdateJSON(bytes, invalid);
    if (!parsed)
        return std::unexpected(parsed.error());
    const nlohmann::json *casks = jsonObjectArray(*parsed, "casks");
    if (!casks)
        return std::unexpected(invalid);

    std::vector<AppsUpdateBrewRecord> records;
    for (const nlohmann::json &cask : *casks) {
        const std::string *token = jsonString(cask, "token");
        const std::string *installed = jsonString(cask, "installed");
        // A cask without a non-empty "installed" string is not treated as installed.
        if (!token || !safeToken(*token) || !installed || installed->empty())
            continue;
        AppsUpdateBrewRecord record {*token, brew, appArtifacts(cask), std::nullopt};
        // A token missing from the map leaves availableVersion empty; the record is still listed.
        if (const auto found = outdated.find(*token); found != outdated.end())
            record.availableVersion = found->second;
        records.push_back(std::move(record));
    }
    return records;
}

// Gathers the strings under each artifact's "app" array in their order. Other elements there, such
// as an object with install options, are passed over, and a cask without artifacts gives an empty
// list rather than an error.
std::vector<std::string> AppsUpdateParsing::appArtifacts(const nlohmann::json &cask)
{
    std::vector<std::string> names;
    const nlohmann::json *artifacts = jsonObjectArray(cask, "artifacts");
    if (!artifacts)
        return names;
    for (const nlohmann::json &artifact : *artifacts) {
        const auto app = artifact.find("app");
        if (app == artifact.end() || !app->is_array())
            continue;
        for (const nlohmann::json &element : *app) {
            if (element.is_string() && usableBundleName(element.get_ref<const std::string &>()))
                names.push_back(element.get<std::string>());
        }
    }
    return names;
}

} // namespace quarnvel
