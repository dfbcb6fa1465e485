/*
 * Builds the administrator command that installs the desktop helper and turns the output of an
 * unfinished run into a sentence. Inputs are checked before the command is put together. Nothing
 * is kept between calls, and DesktopToolsHelperClient::isInstaller relies on equal inputs giving
 * an equal command.
 */
#include "desktoptools/app/DesktopToolsHelperPlan.h"

#include "desktoptools/helper/DesktopToolsLayout.h"
#include "foundation/Base64.h"
#include "privileged/AdministratorInstaller.h"
#include "privileged/RootFileTrust.h"

#include <algorithm>

namespace quarnvel::DesktopToolsHelperPlan {

namespace {

// Besides the ASCII line breaks and NUL this finds U+0085, U+2028 and U+2029 in their UTF-8 form.
// The explicit length 5 keeps the NUL in the set; without it the view would end before it.
bool breaksLine(std::string_view path)
{
    return path.find_first_of(std::string_view("\n\v\f\r\0", 5)) != std::string_view::npos
        || path.find("\xc2\x85") != std::string_view::npos || path.find("\xe2\x80\xa8") != std::string_view::npos
        || path.find("\xe2\x80\xa9") != std::string_view::npos;
}

bool isDigest(std::string_view text)
{
    return text.size() == 64
        && std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The name becomes part of the sudoers rule, where a space, a comma or a line break would be read
// as syntax.
bool isAccountName(std::string_view name)
{
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_';
    });
}

// Below the anchor, without the leading "/".
std::string relative(const std::string &absolute)
{
    return absolute.substr(1);
}

std::string parentOf(const std::string &path)
{
    return path.substr(0, path.rfind('/'));
}

} // namespace

DesktopToolsResult<ChildCommand> installer(const HelperLayout &admin, const std::string &source,
    const std::string &sha256, std::uint32_t uid, const std::string &username)
{
    if (!source.starts_with('/') || breaksLine(source) || !isDigest(sha256) || uid == 0 || !isAccountName(username)
        || !RootFileTrust::signatureMatches(source))
        return std::unexpected(DesktopToolsError::refused("The helper installation context is invalid."));
    HelperLayout desktop = admin;
    desktop.helperFolder = admin.helperFolder + "/PrivilegedHelperTools";
    // isInstaller reads the digest at position 10 of the finished command, so a value added or
    // moved ahead of sha256 means changing digestPosition too.
    return AdministratorInstaller::command(desktop, "desktop",
        {source, sha256, std::to_string(uid), base64Encode(DesktopToolsLayout::ruleText(username)),
            base64Encode(DesktopToolsLayout::guardianUnitText()),
            relative(parentOf(DesktopToolsLayout::guardianUnit())),
            relative(DesktopToolsLayout::production().stateFolder)});
}

// The first matching line decides; with none, the general sentence makes no statement about what
// was taken back.
std::string failureSentence(const std::vector<std::string> &scriptLines)
{
    constexpr std::string_view needs = "__QUARNVEL_DESKTOP_NEEDS__ ";
    constexpr std::string_view failed = "__QUARNVEL_DESKTOP_FAILED__ ";
    constexpr std::string_view unfinished
        = "Installing fan and battery controls didn't finish. Click Turn everything off, then try again.";
    for (const std::string &line : scriptLines) {
        if (line == std::string(needs) + "systemd")
            return "Fan and battery controls need systemd, which isn't running on this computer. Nothing was "
                   "changed.";
        // Must come before the prefix test below, which this line would match as well.
        if (line == std::string(failed) + "guardian")
            return "The fan and battery guardian service didn't start, so the installation was taken back. Nothing "
                   "was changed.";
        if (line.starts_with(failed))
            return std::string(unfinished) + " What it had written was taken back.";
    }
    return std::string(unfinished);
}

} // namespace quarnvel::DesktopToolsHelperPlan
