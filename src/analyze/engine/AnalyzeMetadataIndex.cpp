/*
 * Asks the Spotlight command mdfind for large files in each scope and treats the answer as hints:
 * a path becomes an entry only after the file itself was looked up and checked. For every scope,
 * the folder is opened and identified, the query runs, the folder is identified again, and the
 * returned paths go through verification. One time budget and one path cap are shared by all
 * scopes. Scope problems become issues and lower the reported availability, while cancellation
 * ends the call with an error. The command policy at the end accepts only the query shape built
 * here, so the two must be changed together.
 */
#include "analyze/engine/AnalyzeMetadataIndex.h"

#include "analyze/engine/AnalyzeFS.h"
#include "foundation/ChildProcessRunner.h"
#include "foundation/SystemTools.h"
#include "platform/Sys.h"
#include "platform/TextFields.h"

#include <algorithm>
#include <set>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr const char *queryTool = "/usr/bin/mdfind";
// The bound is in bytes, so files below 100 MB (decimal) are not asked for. The policy compares
// this text exactly.
constexpr const char *sizeQuery = "kMDItemFSSize >= 100000000";
constexpr std::int64_t outputLimit = 1'048'576;

// Every sentence an issue of the index gives, in the order of IndexIssue.
enum class IndexIssue {
    unverifiable,
    reviewedRead,
    excludedScope,
    notPhysical,
    unavailable,
    changed,
    unfinished,
    undecodable
};

constexpr std::string_view issueSentences[] = {
    "Indexed file could not be verified without following links.",
    "Reviewed read grants are measured by the pinned filesystem scan; the search index estimates were not queried.",
    "The search index scope requires explicit disk access.",
    "The search index scope is not a physical folder in the Analyze roots.",
    "The search index query unavailable; filesystem fallback remains active.",
    "The search index scope changed during the query; its paths were discarded.",
    "The search index query did not finish; filesystem fallback remains active.",
    "The search index returned an undecodable filename; it was not opened.",
};
// Catches a sentence added or removed without its enumerator: the last value is 7, so 8 sentences
// are needed. It cannot catch a wrong order, and a new last enumerator must be named here.
static_assert(std::size(issueSentences) == std::size_t(IndexIssue::undecodable) + 1);

std::string_view sentence(IndexIssue issue)
{
    return issueSentences[std::size_t(issue)];
}

// An absolute path whose every component after the leading "/" is a plain name.
bool plainAbsolutePath(std::string_view path)
{
    if (!path.starts_with('/') || path == "/" || path.find('\0') != std::string_view::npos)
        return false;
    path.remove_prefix(1);
    // Empty pieces are refused too, so "/a//b" and "/a/" fail just as "/a/../b" does. Text
    // comparisons with a scope's path rely on this, because ".." could lead out of a folder that
    // the text seems to be inside.
    for (;;) {
        const auto slash = path.find('/');
        const auto piece = path.substr(0, slash);
        if (piece.empty() || piece == "." || piece == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        path.remove_prefix(slash + 1);
    }
}

bool sameFolder(const RawStat &a, const RawStat &b)
{
    return a.sameObject(b);
}

// The file's own size when the index reports none.
AnalyzeMeasurement measurementOf(const AnalyzeMetadataSize &size, const FileRecord &record)
{
    AnalyzeMeasurement measurement {record.logicalBytes, record.allocatedBytes, record.logicalBytes,
        AnalyzeSizeBasis::logical, AnalyzeSizeStatus::sized, false};
    // The physical size is preferred, and values below 1 count as not reported: physical 0 with
    // logical 5000 shows 5000 bytes, marked as an estimate on the logical basis. The basis matters
    // later, since the largest-file heap keeps an entry sized this way when the same file is
    // offered again.
    if (size.physical && *size.physical >= 1) {
        measurement.displayBytes = *size.physical;
        measurement.basis = AnalyzeSizeBasis::metadataPhysical;
        measurement.status = AnalyzeSizeStatus::estimated;
    } else if (size.logical && *size.logical >= 1) {
        measurement.displayBytes = *size.logical;
        measurement.basis = AnalyzeSizeBasis::metadataLogical;
        measurement.status = AnalyzeSizeStatus::estimated;
    }
    return measurement;
}

// The scope's folder, opened without following links, and its status.
std::optional<RawStat> openScope(const FileUrl &scope, const AnalyzeScanConfiguration &configuration)
{
    const auto fd = AnalyzeFS::openScopedDirectory(scope, configuration);
    if (!fd)
        return std::nullopt;
    // Only the status outlives this call; the descriptor closes on return. Callers therefore
    // compare two openings of the path, not one folder held open.
    const auto stat = sys::fstat(fd->get());
    return stat ? std::optional<RawStat>(*stat) : std::nullopt;
}

} // namespace

AnalyzeMetadataIndex::AnalyzeMetadataIndex(
    std::shared_ptr<const ChildProcessRunning> runner, AnalyzeMetadataSizeReader sizeReader)
    : m_runner(std::move(runner))
    , m_sizeReader(std::move(sizeReader))
{
}

std::shared_ptr<AnalyzeMetadataIndex> AnalyzeMetadataIndex::production()
{
    // Puts the query's rule on the shared allow list before an index that runs the query is handed
    // out.
    AnalyzeMetadataCommandPolicy::registerRule(*CommandAllowList::shared());
    return std::make_shared<AnalyzeMetadataIndex>(
        std::make_shared<ChildProcessRunner>(ChildProcessRunner::production()));
}

AnalyzeMetadataSize AnalyzeMetadataIndex::readSize(const FileUrl &)
{
    // Reports no size at all, which makes measurementOf fall back to the file's own logical bytes.
    return {};
}

std::span<const std::string_view> AnalyzeMetadataIndex::issueTexts()
{
    // The span refers to a static array, so it stays valid for the whole run, and its positions
    // match IndexIssue.
    return issueSentences;
}

// Fails only for cancellation or a folder location that does not validate. Everything else, even
// every scope failing, gives a result whose issues and coverage tell what went wrong.
std::expected<AnalyzeMetadataIndexResult, AnalyzeError> AnalyzeMetadataIndex::files(const AnalyzeLocation &location,
    const AnalyzeScanConfiguration &configuration, int limit, std::stop_token stop) const
{
    if (stop.stop_requested())
        return std::unexpected(AnalyzeError::cancelled());
    if (!location.isWholeDisk()) {
        if (auto valid = AnalyzeFS::validate(location.url(), configuration); !valid)
            return std::unexpected(valid.error());
    }
    const std::vector<FileUrl> scopes = configuration.metadataScopes(location);
    const double started = configuration.clock();
    // A third of the scan's maximum duration, but no more than 5: a maximum of 9 gives 3, and 60
    // gives 5. The scopes share it rather than getting one budget each.
    const double budget = std::min(configuration.limits().maximumDuration / 3, 5.0);
    const auto budgetSpent = [&] { return budget - (configuration.clock() - started) <= 0; };
    const std::int64_t pathCap = std::min<std::int64_t>(configuration.limits().maximumEntries, 10'000);

    AnalyzeMetadataIndexResult result;
    AnalyzeMetadataIndexCoverage &coverage = result.coverage;
    // Scopes may overlap, so ids are remembered across them and a file found twice is entered
    // once.
    std::set<std::string> acceptedIds;
    std::int64_t failed = 0;
    std::int64_t taken = 0;
    bool partial = false;
    bool stoppedEarly = false;
    for (const FileUrl &scope : scopes) {
        if (stop.stop_requested())
            return std::unexpected(AnalyzeError::cancelled());
        const auto issue = [&](AnalyzeIssueKind kind, IndexIssue which) {
            result.issues.push_back({scope.path, kind, std::string(sentence(which)), std::nullopt});
        };
        // Both permission tests come before openScope, so a scope that needs a reviewed read or is
        // excluded is not opened by this loop.
        if (configuration.requiresReviewedRead(scope)) {
            issue(AnalyzeIssueKind::protected_, IndexIssue::reviewedRead);
            ++failed;
            continue;
        }
        if (configuration.excludedBeforeLookup(scope)) {
            issue(AnalyzeIssueKind::protected_, IndexIssue::excludedScope);
            ++failed;
            continue;
        }
        const auto before = openScope(scope, configuration);
        if (!before) {
            issue(AnalyzeIssueKind::unreadable, IndexIssue::notPhysical);
            ++failed;
            continue;
        }
        // Opening the scope may have used up the time. Stopping here adds no failure for the
        // scope, but marks the result as partial.
        const double remaining = budget - (configuration.clock() - started);
        if (remaining <= 0) {
            partial = true;
            break;
        }
        // One query gets at most 2, so that a slow scope leaves time for others, and at least
        // 0.05: with 3 left it gets 2, with 0.01 left it gets 0.05. The option -0 ends each path
        // with a NUL byte, which keeps names containing line breaks whole.
        const ChildCommand command {queryTool, {"-0", "-onlyin", scope.path, sizeQuery},
            std::max(std::min(remaining, 2.0), 0.05), outputLimit, std::nullopt};
        const auto ran = m_runner->run(command, stop);
        // Cancellation discards the whole result, while any other failure to run costs only this
        // scope.
        if (!ran && ran.error().kind == ChildCommandError::Kind::cancelled)
            return std::unexpected(AnalyzeError::cancelled());
        if (!ran) {
            issue(AnalyzeIssueKind::unsupported, IndexIssue::unavailable);
            ++failed;
            continue;
        }
        // Counts queries that gave a result, even when the checks below discard their paths.
        ++coverage.queriedScopes;
        if (ran->cancelled || stop.stop_requested())
            return std::unexpected(AnalyzeError::cancelled());
        // The tool was given a path, not the opened folder. If the path now leads to another
        // object, the answer may describe a different folder, so none of it is used.
        const auto after = openScope(scope, configuration);
        if (!after || !sameFolder(*before, *after)) {
            issue(AnalyzeIssueKind::changed, IndexIssue::changed);
            partial = true;
            ++failed;
            continue;
        }
        if (ran->exitCode != 0 || ran->timedOut) {
            issue(AnalyzeIssueKind::unsupported, IndexIssue::unfinished);
            partial = true;
            ++failed;
            continue;
        }
        const std::string &output = ran->standardOutput;
        // These bytes are U+FFFD in UTF-8, the mark for text that could not be decoded. Such a
        // path may not name the real file, so the scope's whole output is dropped. The scope is
        // not counted as failed, only the result as partial.
        if (output.find("\xEF\xBF\xBD") != std::string::npos) {
            issue(AnalyzeIssueKind::unsupported, IndexIssue::undecodable);
            partial = true;
            continue;
        }
        std::vector<std::string> paths;
        // The length is given because a view made from the bare literal would end at the NUL and
        // be empty.
        for (const std::string_view piece : splitFields(output, std::string_view("\0", 1)))
            paths.emplace_back(piece);
        if (ran->truncated)
            partial = true;
        // Without a closing NUL the last path may have been cut off: from "/a/one", NUL, "/a/tw"
        // only "/a/one" is kept. A shortened path could otherwise name some other file.
        if (!output.empty() && output.back() != '\0' && !paths.empty()) {
            paths.pop_back();
            partial = true;
        }
        // The cap covers all scopes: with 9,990 of 10,000 taken, 10 more fit. The lower bound of 0
        // keeps a negative difference from becoming a huge unsigned count.
        const auto room = static_cast<std::size_t>(std::max<std::int64_t>(0, pathCap - taken));
        if (paths.size() > room) {
            paths.resize(room);
            partial = true;
        }
        coverage.returnedPaths += static_cast<std::int64_t>(paths.size());
        taken += static_cast<std::int64_t>(paths.size());

        auto verified = verify(paths, scope, configuration, budgetSpent, stop);
        if (!verified)
            return std::unexpected(verified.error());
        if (stop.stop_requested())
            return std::unexpected(AnalyzeError::cancelled());
        for (AnalyzeEntry &entry : verified->accepted) {
            // The first scope to deliver an id wins. A repeat is counted neither as accepted nor
            // as rejected.
            if (acceptedIds.insert(entry.id).second)
                result.entries.push_back(std::move(entry));
        }
        coverage.rejectedPaths += verified->rejected;
        result.issues.insert(result.issues.end(), verified->issues.begin(), verified->issues.end());
        // Also set when this was the last scope, so a run that used up its budget or path cap is
        // not reported as fully available.
        if (budgetSpent() || taken >= pathCap) {
            stoppedEarly = true;
            break;
        }
    }

    // Taken before the cut below, so the count can exceed the number of entries returned.
    coverage.acceptedFiles = static_cast<std::int64_t>(result.entries.size());
    result.entries = AnalyzeFS::sorted(std::move(result.entries));
    // Must follow the sort, since the cut keeps the front. A limit of 0 or less still allows one
    // entry, and the smaller of the two sizes prevents padding with empty entries.
    result.entries.resize(std::min(result.entries.size(), static_cast<std::size_t>(std::clamp(limit, 1, 2000))));
    // With no scopes at all this is 0 == 0, so an empty configuration is reported as unavailable.
    const bool everyScopeFailed = failed == static_cast<std::int64_t>(scopes.size());
    if (stoppedEarly)
        coverage.availability
            = everyScopeFailed ? AnalyzeIndexAvailability::unavailable : AnalyzeIndexAvailability::partial;
    else if (coverage.queriedScopes == 0 || everyScopeFailed)
        coverage.availability = AnalyzeIndexAvailability::unavailable;
    else if (failed > 0 || partial)
        coverage.availability = AnalyzeIndexAvailability::partial;
    else
        coverage.availability = AnalyzeIndexAvailability::available;
    return result;
}

// Each path examined is either accepted or rejected. When the budget runs out, the remaining paths
// are left out of both counts, and the entries accepted so far are still returned.
std::expected<AnalyzeMetadataIndex::Verified, AnalyzeError> AnalyzeMetadataIndex::verify(
    const std::vector<std::string> &paths, const FileUrl &scope, const AnalyzeScanConfiguration &configuration,
    const std::function<bool()> &budgetSpent, std::stop_token stop) const
{
    Verified verified;
    for (const std::string &path : paths) {
        if (stop.stop_requested())
            return std::unexpected(AnalyzeError::cancelled());
        if (budgetSpent())
            break;
        // An issue is added only where a folder could not be opened or a record could not be made.
        // Paths that are out of bounds or changed meanwhile are just counted.
        const auto reject = [&](bool withIssue) {
            if (withIssue)
                verified.issues.push_back({path, AnalyzeIssueKind::unreadable,
                    std::string(sentence(IndexIssue::unverifiable)), std::nullopt});
            ++verified.rejected;
        };
        const FileUrl url = FileUrl::file(path);
        // These tests use the path's text and the configuration, and run before the parent is
        // opened, so an unsuitable path from the index is not followed to the disk. The scope
        // itself is refused as well.
        if (!plainAbsolutePath(path) || !pathInside(path, scope.path) || path == scope.path
            || !configuration.containsPath(path) || configuration.excludedBeforeLookup(url)
            || configuration.requiresReviewedRead(url)) {
            reject(false);
            continue;
        }
        const FileUrl parentUrl = url.parent();
        const std::string name = url.lastComponent();
        const auto parent = AnalyzeFS::openScopedDirectory(parentUrl, configuration);
        if (!parent) {
            reject(true);
            continue;
        }
        const auto parentStat = sys::fstat(parent->get());
        // The name is looked up in the opened parent, so a later change to the folders above
        // cannot redirect it. A different device or mount than the parent's means something is
        // mounted at that name, and it is refused.
        const auto fileStat = sys::statAt(parent->get(), name);
        if (!parentStat || !fileStat || !fileStat->isRegular() || fileStat->device != parentStat->device
            || fileStat->mountId != parentStat->mountId) {
            reject(false);
            continue;
        }
        const auto record = AnalyzeFS::record(*fileStat, "");
        if (!record) {
            reject(true);
            continue;
        }
        // The reader gets a URL rather than a descriptor, so it may meet a different file than the
        // one recorded. The checks after it must stay after it to notice that.
        const AnalyzeMetadataSize size = m_sizeReader(url);
        if (stop.stop_requested())
            return std::unexpected(AnalyzeError::cancelled());
        const auto parentAgain = AnalyzeFS::openScopedDirectory(parentUrl, configuration);
        if (!parentAgain) {
            reject(true);
            continue;
        }
        const auto parentAgainStat = sys::fstat(parentAgain->get());
        // The second opening shows whether the path still leads to the same folder, and the first
        // descriptor is then used to look up the file again.
        const auto fileAgain = sys::statAt(parent->get(), name);
        if (!parentAgainStat || !sameFolder(*parentAgainStat, *parentStat) || !fileAgain) {
            reject(false);
            continue;
        }
        const auto recordAgain = AnalyzeFS::record(*fileAgain, "");
        if (!recordAgain) {
            reject(true);
            continue;
        }
        if (*recordAgain != *record) {
            reject(false);
            continue;
        }
        AnalyzeEntry entry;
        entry.id = path;
        entry.url = url;
        entry.name = name;
        entry.modifiedAt = dateFromSecondsSince1970(record->modificationSeconds);
        entry.measurement = measurementOf(size, *record);
        // The checked record becomes the fingerprint by which the largest-file heap recognises the
        // same file when it is offered again.
        entry.fingerprint = *record;
        verified.accepted.push_back(std::move(entry));
    }
    return verified;
}

namespace AnalyzeMetadataCommandPolicy {

bool recognizesQuery(const ChildCommand &command, const AnalyzeScanConfiguration &configuration)
{
    if (command.executable != queryTool)
        return false;
    // Written as a negated comparison so that a timeout that is not a number is refused too. The 5
    // leaves room above the 2 that files() asks for at most.
    if (command.standardInput || command.outputLimit > outputLimit || !(command.timeout <= 5))
        return false;
    const auto &arguments = command.arguments;
    // The position of each argument counts, and an extra option is refused. Only the scope in the
    // third place may vary, and it is tested below.
    if (arguments.size() != 4 || arguments[0] != "-0" || arguments[1] != "-onlyin" || arguments[3] != sizeQuery)
        return false;
    const std::string &scope = arguments[2];
    if (!plainAbsolutePath(scope))
        return false;
    // Refuses the query for root and for a process whose effective user differs from its real one.
    if (configuration.uid() == 0 || ::geteuid() != ::getuid())
        return false;
    std::vector<FileUrl> folders {configuration.home()};
    if (configuration.shared())
        folders.push_back(*configuration.shared());
    folders.push_back(configuration.applications());
    folders.push_back(configuration.library());
    const auto folder = std::find_if(
        folders.begin(), folders.end(), [&](const FileUrl &candidate) { return pathInside(scope, candidate.path); });
    // Being inside one of the listed folders is not enough, because an excluded scope is refused
    // here as well as in files().
    return folder != folders.end() && !configuration.excludedBeforeLookup(FileUrl::directory(scope));
}

bool recognizes(const ChildCommand &command)
{
    const auto tool = systemTool(queryTool);
    if (!tool || tool->empty())
        return false;
    // A rule receives nothing but the command, so the production configuration is built anew for
    // each call instead of using the one the scan was started with.
    return recognizesQuery(command, AnalyzeScanConfiguration::production(AnalyzeScanLimits::search()));
}

void registerRule(CommandAllowList &allowList)
{
    allowList.setRule(CommandRule::analyzeMetadata, &recognizes);
}

} // namespace AnalyzeMetadataCommandPolicy

} // namespace quarnvel
