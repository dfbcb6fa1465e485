/*
 * Fills a folder with shell scripts that play the package tools and pkexec, and gets a runner
 * limited to them. Tests and scripts meet through files in that folder: answer writes what a tool
 * will print and return, and log reads back what the tools appended.
 */
#include "PackageToolsFixture.h"

#include "foundation/ChildProcessRunner.h"
#include "foundation/Uuid.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quarnvel::test {

namespace {

// The key comes from the arguments: "apt-get -s remove" reads apt-get.simulate-remove.out and
// .exit. Without these files a tool prints nothing and exits 0.
constexpr const char *tool = R"sh(#!/bin/sh
d=${0%/*}
n=${0##*/}
{ printf '%s' "$n"; for a; do printf ' [%s]' "$a"; done; printf ' DEBIAN_FRONTEND=%s\n' "${DEBIAN_FRONTEND-}"; } >> "$d/log"
case ${1-} in -s) k=simulate-$2 ;; -W) k=status ;; *) k=${1-} ;; esac
[ -f "$d/$n.$k.out" ] && cat "$d/$n.$k.out"
[ -f "$d/$n.$k.exit" ] && exit "$(cat "$d/$n.$k.exit")"
exit 0
)sh";

} // namespace

PackageToolsFixture::PackageToolsFixture()
{
    const std::string name = "QuarnvelOptimizeFixture-" + Uuid::random().toString();
    folder.makeFolder(name, 0755);
    folder.makeFolder(name + "/tmp", 0700);
    folder.writeFile(name + "/.fixture-owner", "", 0600);
    root = folder / name;
    for (const char *program : {"apt-get", "dpkg-query", "flatpak"})
        folder.writeFile(name + "/" + program, tool, 0755);
    // With exec the command takes the place of this shell, so its exit status reaches the caller
    // unchanged.
    folder.writeFile(name + "/pkexec", "#!/bin/sh\nexec \"$@\"\n", 0755);
    tools = {root + "/apt-get", root + "/dpkg-query", root + "/flatpak"};
    prompt = root + "/pkexec";
    auto confined = ChildProcessRunner::fixtureRunner(
        root, {prompt, tools.aptGet, tools.dpkgQuery, tools.flatpak}, {}, root + "/tmp");
    EXPECT_TRUE(confined) << (confined ? "" : confined.error().message);
    if (confined)
        runner = std::make_shared<ChildProcessRunner>(std::move(*confined));
}

void PackageToolsFixture::answer(
    const std::string &tool, const std::string &key, const std::string &output, int status) const
{
    const std::string base = root + "/" + tool + "." + key;
    // Opening truncates the file, so a second answer for the same key replaces the first.
    std::ofstream(base + ".out") << output;
    std::ofstream(base + ".exit") << status;
}

std::vector<std::string> PackageToolsFixture::log() const
{
    std::vector<std::string> lines;
    std::ifstream in(root + "/log");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace quarnvel::test
