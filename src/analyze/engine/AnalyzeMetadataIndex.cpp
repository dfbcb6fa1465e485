#include "analyze/engine/AnalyzeMetadataIndex.h"

#include "analyze/engine/AnalyzeFS.h"
#include "platform/Sys.h"

#include <algorithm>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr const char *queryTool = "/usr/bin/mdfind";
constexpr const char *sizeQuery = "kMDItemFSSize >= 100000000";
constexpr std::size_t outputLimit = 1'048'576;

bool validScope(const std::string &scope)
{
    if (!scope.starts_with('/') || scope == "/" || scope.find('\0') != std::string::npos)
        return false;
    std::string_view rest = std::string_view(scope).substr(1);
    for (;;) {
        const auto slash = rest.find('/');
        const auto piece = rest.substr(0, slash);
        if (piece.empty() || piece == "." || piece == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        rest.remove_prefix(slash + 1);
    }
}

} // namespace

std::expected<AnalyzeMetadataIndexResult, AnalyzeError> AnalyzeMetadataIndex::files(const AnalyzeLocation &location,
    const AnalyzeScanConfiguration &configuration, int /*limit*/, std::stop_token stop) const
{
    if (stop.stop_requested())
        return std::unexpected(AnalyzeError::cancelled());
    if (!location.isWholeDisk()) {
        if (auto valid = AnalyzeFS::validate(location.url(), configuration); !valid)
            return std::unexpected(valid.error());
    }
    AnalyzeMetadataIndexResult result;
    const double started = configuration.clock();
    const double budget = std::min(configuration.limits().maximumDuration / 3, 5.0);
    for (const FileUrl &scope : configuration.metadataScopes(location)) {
        if (stop.stop_requested())
            return std::unexpected(AnalyzeError::cancelled());
        const auto fail = [&](AnalyzeIssueKind kind, const char *message) {
            result.issues.push_back({scope.path, kind, message, std::nullopt});
        };
        if (configuration.requiresReviewedRead(scope)) {
            fail(AnalyzeIssueKind::protected_,
                "Reviewed read grants are measured by the pinned filesystem scan; "
                "Spotlight estimates were not queried.");
            continue;
        }
        if (configuration.excludedBeforeLookup(scope)) {
            fail(AnalyzeIssueKind::protected_, "Spotlight scope requires explicit disk access.");
            continue;
        }
        const auto opened = AnalyzeFS::openScopedDirectory(scope, configuration);
        if (!opened || !sys::fstat(opened->get())) {
            fail(AnalyzeIssueKind::unreadable, "Spotlight scope is not a physical folder in the Analyze roots.");
            continue;
        }
        if (budget - (configuration.clock() - started) <= 0)
            break;
        // The runner refuses the query: the tool does not exist here.
        fail(AnalyzeIssueKind::unsupported, "Spotlight query unavailable; filesystem fallback remains active.");
    }
    // No scope could be queried.
    result.coverage.availability = AnalyzeIndexAvailability::unavailable;
    return result;
}

namespace AnalyzeMetadataCommandPolicy {

bool recognizes(const AnalyzeMetadataCommand &command, const AnalyzeScanConfiguration &configuration)
{
    if (command.executable != queryTool)
        return false;
    if (command.hasStandardInput || command.outputLimit > outputLimit || !(command.timeout <= 5))
        return false;
    const auto &arguments = command.arguments;
    if (arguments.size() != 4 || arguments[0] != "-0" || arguments[1] != "-onlyin" || arguments[3] != sizeQuery)
        return false;
    const std::string &scope = arguments[2];
    if (!validScope(scope))
        return false;
    if (configuration.uid() == 0 || ::geteuid() != ::getuid())
        return false;
    std::vector<FileUrl> folders {configuration.home()};
    if (configuration.shared())
        folders.push_back(*configuration.shared());
    folders.push_back(configuration.applications());
    folders.push_back(configuration.library());
    const auto folder = std::find_if(
        folders.begin(), folders.end(), [&](const FileUrl &candidate) { return pathInside(scope, candidate.path); });
    return folder != folders.end() && !configuration.excludedBeforeLookup(FileUrl::directory(scope));
}

bool recognizes(const AnalyzeMetadataCommand &command)
{
    return recognizes(command, AnalyzeScanConfiguration::production(AnalyzeScanLimits::search()));
}

} // namespace AnalyzeMetadataCommandPolicy

} // namespace quarnvel
