#pragma once

#include "analyze/engine/AnalyzeFS.h"
#include "analyze/engine/AnalyzeModel.h"
#include "analyze/engine/AnalyzeScanConfiguration.h"

#include <algorithm>
#include <random>
#include <string>

namespace quarnvel {

// A folder of count entries with lognormal sizes, one in seven a folder, the rest of mixed
// kinds, in display order: the same folder in every run.
inline const char *const syntheticExtensions[] = {"jpg", "mov", "pdf", "zip", "txt", "swift", "json", "", "dmg", "mp3"};

inline AnalyzeScanResult folderOf(std::size_t count)
{
    std::mt19937_64 random(42);
    std::lognormal_distribution<double> sizes(13.0, 2.5);
    AnalyzeScanResult result;
    result.id = Uuid::random();
    result.location = AnalyzeLocation::folder(FileUrl::directory("/home/me/Projects"));
    for (std::size_t i = 0; i < count; ++i) {
        AnalyzeEntry entry;
        const bool folder = i % 7 == 0;
        const char *extension = syntheticExtensions[i % std::size(syntheticExtensions)];
        entry.name = "item-" + std::to_string(i) + (folder || !*extension ? "" : std::string(".") + extension);
        entry.id = result.location.url().path + "/" + entry.name;
        entry.url = folder ? FileUrl::directory(entry.id) : FileUrl::file(entry.id);
        entry.isDirectory = folder;
        const auto bytes = static_cast<std::int64_t>(std::min(sizes(random), 5e11));
        entry.measurement = {bytes, bytes, bytes, AnalyzeSizeBasis::allocated, AnalyzeSizeStatus::sized, false};
        FileRecord record;
        record.path = entry.name;
        record.inode = i + 100;
        record.logicalBytes = bytes;
        record.allocatedBytes = bytes;
        entry.fingerprint = record;
        result.entries.push_back(std::move(entry));
    }
    // The engine hands results over in display order.
    result.entries = AnalyzeFS::sorted(std::move(result.entries));
    result.coverage = {true, static_cast<std::int64_t>(count), 0, false};
    return result;
}

// The account the synthetic folder belongs to, with a clock that never moves.
inline AnalyzeScanConfiguration::Fields syntheticAccount()
{
    AnalyzeScanConfiguration::Fields fields;
    fields.home = FileUrl::directory("/home/me");
    fields.applications = FileUrl::directory("/usr");
    fields.library = FileUrl::directory("/var");
    fields.usersContainer = FileUrl::directory("/home");
    fields.clock = [] { return 0.0; };
    fields.date = [] { return Date {}; };
    return fields;
}

} // namespace quarnvel
