/*
 * Gives the input to the autostart and unit readers, then stores it as one file of each kind in a
 * scratch home. That home is rendered to a dump and the dump parsed back, so content that breaks
 * the record structure shows up in the record count.
 */
#include "FuzzSupport.h"

#include "apps/startup/AppsStartup.h"
#include "apps/startup/AppsStartupBackgroundEntries.h"
#include "apps/startup/AppsStartupBackgroundItems.h"

#include <filesystem>

using namespace quarnvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = fuzz::bytes(data, size);
    (void)readAutostartEntry(input);
    (void)readUnitEntry(input);

    // Whatever an entry holds, the rendered records stay one per file: a name cannot start a
    // section or a record of its own.
    if (size > static_cast<std::size_t>(AppsStartupBackgroundItems::maximumEntryBytes))
        return 0;
    const std::string home = fuzz::scratchFolder() + "/home";
    std::filesystem::create_directories(home + "/.config/autostart");
    std::filesystem::create_directories(home + "/.config/systemd/user");
    fuzz::writeFile(home + "/.config/autostart/entry.desktop", input);
    fuzz::writeFile(home + "/.config/systemd/user/entry.service", input);
    const auto sources = AppsStartupBackgroundItems::Sources::forHome(501, home, {}, {}, fuzz::scratchFolder() + "/none");
    const auto dump = AppsStartupBackgroundItems::render(sources);
    const auto records = AppsStartup::parseBackground(dump.text, 501);
    // Two files were written, so a third record would have been forged by their content.
    fuzz::require(dump.complete && !records.empty() && records.size() <= 2);
    // With a single record left it must still be the autostart one, so only the unit's record may
    // be missing.
    fuzz::require(records.front().identifier == "entry.desktop");
    return 0;
}
