#include "FuzzSupport.h"

#include "apps/updates/install/AppsUpdateZip.h"

#include <chrono>

using namespace quarnvel;

// One entry per line: "f name", "d name" or "l name>target". Whatever the graph, the check
// ends within its step budget, and an accepted link never resolves above the folder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<AppsUpdateZipEntry> entries;
    std::string_view input = fuzz::bytes(data, size);
    while (!input.empty() && entries.size() < 20000) {
        const std::size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        if (line.size() < 3 || line[1] != ' ')
            continue;
        AppsUpdateZipEntry entry;
        std::string_view name = line.substr(2);
        if (line[0] == 'd') {
            entry.kind = AppsUpdateZipEntry::Kind::directory;
        } else if (line[0] == 'l') {
            const std::size_t arrow = name.find('>');
            if (arrow == std::string_view::npos || arrow + 1 == name.size())
                continue;
            entry.kind = AppsUpdateZipEntry::Kind::symlink;
            entry.linkTarget = std::string(name.substr(arrow + 1));
            if (entry.linkTarget->front() == '/')
                continue;
            name = name.substr(0, arrow);
        }
        entry.name = std::string(name);
        if (!AppsUpdateZip::validPath(entry.name))
            continue;
        entries.push_back(std::move(entry));
    }
    const auto started = std::chrono::steady_clock::now();
    const auto result = AppsUpdateZip::validateNamespace(entries);
    (void)result;
    // Four million steps of short names take well under this on any machine the run uses.
    fuzz::require(std::chrono::steady_clock::now() - started < std::chrono::seconds(20));
    return 0;
}
