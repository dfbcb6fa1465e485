/*
 * Keeps record identities in a file next to the journal, one per line: store writes the lines,
 * load reads them back as a set, and unseen filters damaged records against such a set.
 */
#include "foundation/SeenDamagedRecords.h"

#include "foundation/DataFile.h"

namespace quarnvel {

namespace {

std::string seenFile(const std::string &journal)
{
    return journal + ".seen";
}

} // namespace

std::set<std::string> SeenDamagedRecords::load(const std::string &journal)
{
    const DataFileContents contents = readDataFile(seenFile(journal));
    std::set<std::string> seen;
    std::string_view rest = contents.bytes;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        if (const std::string_view line = rest.substr(0, end); !line.empty())
            seen.emplace(line);
        // A last line without a newline still counts: substr accepts npos as a length, and the
        // empty view assigned here then ends the loop.
        rest = end == std::string_view::npos ? std::string_view {} : rest.substr(end + 1);
    }
    return seen;
}

bool SeenDamagedRecords::store(const std::string &journal, const std::vector<DamagedRecords> &seen)
{
    std::string lines;
    for (const DamagedRecords &records : seen)
        lines += records.identity + "\n";
    return saveDataFile(seenFile(journal), lines, Replacing::soundFile);
}

std::vector<DamagedRecords> SeenDamagedRecords::unseen(
    std::vector<DamagedRecords> damaged, const std::set<std::string> &seen)
{
    std::erase_if(damaged, [&seen](const DamagedRecords &records) { return seen.contains(records.identity); });
    return damaged;
}

} // namespace quarnvel
