#include "support/ProcessFixture.h"

#include "platform/PropertyList.h"

namespace quarnvel::test {

void addProcess(const TemporaryFolder &proc, pid_t pid, const std::string &command, std::uint64_t started,
    const std::string &uids, const std::string &executable)
{
    const std::string folder = std::to_string(pid);
    std::string stat = folder + " (" + command + ") S";
    for (int field = 4; field < 22; ++field)
        stat += " " + std::to_string(field);
    stat += " " + std::to_string(started) + " 123456 789 18446744073709551615\n";
    proc.writeFile(folder + "/stat", stat);
    proc.writeFile(folder + "/status",
        "Name:\t" + command + "\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t" + uids + "\nGid:\t100\t100\t100\t100\n");
    if (!executable.empty())
        proc.makeSymlink(executable, folder + "/exe");
}

void addBundle(const TemporaryFolder &root, const std::string &bundle, const std::string &identifier)
{
    root.writeFile(bundle + "/Contents/MacOS/Main", "");
    root.writeFile(bundle + "/Contents/Info.plist",
        serializePropertyList(PlistValue::Dictionary {{"CFBundleIdentifier", identifier}, {"CFBundleName", "Main"}},
            PropertyListFormat::xml));
}

} // namespace quarnvel::test
