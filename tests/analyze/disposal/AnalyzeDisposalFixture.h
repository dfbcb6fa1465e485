/*
 * Builds the input the disposal tests give to AnalyzeTrashService: a temporary home, entries
 * fingerprinted from its disk and a scan result around them. A test writes items through
 * DisposalFixture, turns a path into an entry with reviewedEntry, wraps it with resultOf and hands
 * it to the service. The fixture's fields feed service(), so they must be set before that call.
 */
#pragma once

#include "analyze/disposal/AnalyzeTrashService.h"
#include "analyze/engine/AnalyzeFS.h"
#include "platform/Sys.h"

#include "../engine/AnalyzeFixture.h"

#include <fcntl.h>

namespace quarnvel::test {

// An entry as the walk reports it, fingerprinted from the disk now.
inline AnalyzeEntry reviewedEntry(const std::string &path)
{
    AnalyzeEntry entry;
    entry.id = path;
    entry.name = FileUrl::file(path).lastComponent();
    const auto stat = sys::statAt(AT_FDCWD, path);
    EXPECT_TRUE(stat.has_value()) << path;
    // Without a stat the entry goes back with no fingerprint; the failure is already recorded
    // above.
    if (!stat)
        return entry;
    entry.isDirectory = stat->isDirectory();
    entry.isLink = stat->isSymlink();
    entry.url = entry.isDirectory ? FileUrl::directory(path) : FileUrl::file(path);
    entry.measurement.displayBytes = static_cast<std::int64_t>(stat->size);
    auto record = AnalyzeFS::record(*stat, "");
    if (record)
        entry.fingerprint = *record;
    return entry;
}

inline AnalyzeScanResult resultOf(std::vector<AnalyzeEntry> entries)
{
    AnalyzeScanResult result;
    result.id = Uuid::random();
    result.entries = std::move(entries);
    return result;
}

// A fixture home with its Trash and a service over it.
struct DisposalFixture {
    AnalyzeFixture fixture;
    // Built from fixture, so it must stay declared after it.
    AnalyzeScanConfiguration configuration = fixture.configuration();
    std::vector<FileUrl> running;
    std::optional<FileUrl> self;

    [[nodiscard]] std::string home() const { return configuration.home().path; }
    [[nodiscard]] std::string inHome(const std::string &relative) const { return home() + "/" + relative; }
    [[nodiscard]] std::string trash() const { return AnalyzeTrashService::trashPath(configuration); }
    void write(const std::string &relative, const std::string &contents = "data") const
    {
        fixture.writeFile("Users/current/" + relative, contents);
    }
    void folder(const std::string &relative) const { fixture.makeFolder("Users/current/" + relative); }
    [[nodiscard]] AnalyzeTrashService service() const
    {
        // The callback holds its own copy of running, so later changes don't reach this service.
        return AnalyzeTrashService(configuration, [running = running] { return running; }, self);
    }
};

} // namespace quarnvel::test
