/*
 * Builds measured entries in memory, so that list and treemap tests can set size, status and flags
 * without touching a disk.
 */
#pragma once

#include "analyze/engine/AnalyzeModel.h"

#include <string>

namespace quarnvel::test {

// A measured entry at "/r/<name>"; a directory when the name ends in "/".
inline AnalyzeEntry makeEntry(std::string name, std::int64_t bytes,
    AnalyzeSizeStatus status = AnalyzeSizeStatus::sized, bool isLink = false, bool cloudOnly = false)
{
    AnalyzeEntry entry;
    // An empty name is tested first, since back() on an empty string is undefined.
    const bool directory = !name.empty() && name.back() == '/';
    if (directory)
        name.pop_back();
    entry.id = "/r/" + name;
    entry.url = directory ? FileUrl::directory(entry.id) : FileUrl::file(entry.id);
    entry.name = name;
    entry.isDirectory = directory;
    entry.isLink = isLink;
    // Both sizes get the same value and logicalBytes keeps its default, so tests built on this
    // maker cannot tell displayed from allocated bytes.
    entry.measurement.displayBytes = bytes;
    entry.measurement.allocatedBytes = bytes;
    entry.measurement.status = status;
    entry.cloudPlaceholderOnly = cloudOnly;
    return entry;
}

} // namespace quarnvel::test
