#include "analyze/engine/AnalyzeDirectoryRead.h"

#include "analyze/engine/AnalyzeFS.h"
#include "analyze/engine/AnalyzeReadAhead.h"
#include "platform/Sys.h"

#include <algorithm>

namespace quarnvel {

namespace {

// The longest name a string holds without a buffer of its own.
const std::size_t inlineName = std::string().capacity();

// Names in directory order without "." and "..". The descriptor is a fresh one, still at the
// start of the directory. Names too long to be stored inline take a spare string first.
int listNames(int fd, std::int64_t keep, std::vector<std::string> &names, std::vector<std::string> &spare)
{
    const auto listed = sys::forEachName(fd, [&](std::string_view name) {
        if (name.size() > inlineName && !spare.empty()) {
            names.push_back(std::move(spare.back()));
            spare.pop_back();
            names.back().assign(name);
        } else {
            names.emplace_back(name);
        }
        return static_cast<std::int64_t>(names.size()) <= keep;
    });
    return listed ? 0 : listed.error().code;
}

std::optional<AnalyzeDirectorySummary> summarize(const AnalyzeDirectoryRead &read, const RawStat &volume)
{
    AnalyzeDirectorySummary summary;
    for (const std::uint32_t index : read.order) {
        const auto &stat = read.stats[index];
        if (!stat || !*stat || (*stat)->device != volume.device || (*stat)->mountId != volume.mountId
            || !AnalyzeFS::sizesInRange(**stat))
            return std::nullopt;
        const RawStat &entry = **stat;
        if (entry.isDirectory()) {
            summary.directories.push_back(index);
        } else if (entry.isRegular()) {
            const auto allocated = static_cast<std::int64_t>(entry.allocatedBytes());
            const auto logical = static_cast<std::int64_t>(entry.size);
            if (entry.links > 1) {
                summary.linkedFiles.push_back({entry.device, entry.inode, allocated, logical});
            } else if (__builtin_add_overflow(summary.allocated, allocated, &summary.allocated)
                || __builtin_add_overflow(summary.logical, logical, &summary.logical)) {
                return std::nullopt;
            }
        }
    }
    return summary;
}

// Asks for the subdirectories the walk will enter first, as soon as they are known, so that the
// walk finds them read when it gets there.
void readSubdirectoriesAhead(
    AnalyzeDirectoryRead &read, const AnalyzeDirectoryRequest &request, AnalyzeReadAhead &helpers)
{
    constexpr std::size_t window = 32;
    const std::vector<std::uint32_t> &directories = read.summary->directories;
    if (directories.empty() || request.depth + 1 > request.maximumDepth)
        return;
    std::vector<AnalyzeDirectoryRequest> children;
    children.reserve(std::min(window, directories.size()));
    for (std::size_t i = directories.size(); i-- > 0 && children.size() < window;) {
        // Built field by field: a copy of the parent's request would copy texts only to replace them.
        const std::string &name = read.names[directories[i]];
        children.push_back({read.fd, name, request.url.appending(name), request.listingLimit, request.opensBulk,
            request.summarizes, request.volume, request.depth + 1, request.maximumDepth,
            AnalyzeReadAhead::orderBelow(request.order, directories.size() - 1 - i), true});
    }
    std::vector<std::unique_ptr<AnalyzeReadTicket>> tickets;
    helpers.submit(children, tickets);
    read.subdirectoryReads.resize(directories.size());
    for (std::size_t i = 0; i < tickets.size(); ++i)
        read.subdirectoryReads[directories.size() - 1 - i] = std::move(tickets[i]);
}

} // namespace

AnalyzeDirectoryRead readDirectory(SharedFd fd, const AnalyzeDirectoryRequest &request,
    const AnalyzeScanConfiguration &configuration, AnalyzeReadAhead *helpers)
{
    AnalyzeDirectoryRead read;
    if (helpers)
        helpers->reuse(read);
    read.fd = std::move(fd);
    const int dirFd = read.fd->get();
    read.stat = sys::fstat(dirFd);
    read.listingError = listNames(dirFd, request.listingLimit, read.names, read.spareNames);
    if (read.listingError != 0)
        return read;
    read.stats.resize(read.names.size());
    const bool nothingExcluded = configuration.nothingExcludedBelow(request.url.path);
    const auto lookUp = [&](std::size_t begin, std::size_t end) {
        // One path buffer for the names whose whole path is tested, as FileUrl::appending spells them.
        std::string path;
        for (std::size_t i = begin; i < end; ++i) {
            const std::string &name = read.names[i];
            if (!nothingExcluded) {
                path.assign(request.url.path);
                if (path != "/")
                    path += '/';
                path += name;
                if (configuration.excludedPathBeforeLookup(path))
                    continue;
            }
            read.stats[i] = sys::statAt(dirFd, name);
        }
    };
    constexpr std::size_t chunk = 1024;
    const std::size_t chunks = (read.names.size() + chunk - 1) / chunk;
    if (helpers && chunks > 1) {
        helpers->runTogether(chunks,
            [&](std::size_t index) { lookUp(index * chunk, std::min(read.names.size(), (index + 1) * chunk)); });
    } else {
        lookUp(0, read.names.size());
    }
    if (static_cast<std::int64_t>(read.names.size()) <= request.listingLimit) {
        read.order = AnalyzeFS::listingOrderOf(read.names, read.names.size());
        if (request.summarizes)
            read.summary = summarize(read, request.volume);
    }
    if (read.summary && request.readsAhead && helpers && helpers->hasWorkers())
        readSubdirectoriesAhead(read, request, *helpers);
    if (request.opensBulk && !read.names.empty()) {
        auto second = sys::openat(dirFd, ".", AnalyzeFS::directoryOpenFlags);
        if (!second) {
            read.bulkOpenError = second.error().code;
        } else {
            read.bulkStat = sys::fstat(second->get());
            read.bulkFd = std::move(*second);
        }
    }
    return read;
}

AnalyzeDirectoryRead openAndReadDirectory(
    const AnalyzeDirectoryRequest &request, const AnalyzeScanConfiguration &configuration, AnalyzeReadAhead *helpers)
{
    auto opened = sys::openat(request.parent->get(), request.name, AnalyzeFS::directoryOpenFlags);
    if (!opened) {
        AnalyzeDirectoryRead failed;
        failed.openError = opened.error().code;
        return failed;
    }
    return readDirectory(std::make_shared<const UniqueFd>(std::move(*opened)), request, configuration, helpers);
}

} // namespace quarnvel
