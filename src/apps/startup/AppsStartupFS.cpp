#include "apps/startup/AppsStartupFS.h"

#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsPathNames.h"
#include "apps/startup/AppsStartupText.h"
#include "foundation/OptimizePrivilegeContext.h"
#include "foundation/Sha256.h"
#include "platform/NoFollowPath.h"
#include "platform/PropertyList.h"
#include "platform/Sys.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace quarnvel {

namespace {

bool isAsciiAlphanumeric(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A keyword at the start of a word: at the beginning, or after anything but one ASCII letter
// or digit. A byte of a multi-byte character is never one.
bool containsAtWordStart(std::string_view text, std::string_view keyword)
{
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t at = text.find(keyword, from);
        if (at == std::string_view::npos)
            return false;
        if (at == 0 || !isAsciiAlphanumeric(text[at - 1]))
            return true;
        from = at + keyword.size();
    }
    return false;
}

const std::string *textMember(const PlistValue &dictionary, std::string_view key)
{
    const PlistValue *value = dictionary.member(key);
    return value ? value->get<std::string>() : nullptr;
}

std::optional<std::string> programOf(const PlistValue &dictionary)
{
    if (const std::string *program = textMember(dictionary, "Program"))
        return *program;
    const PlistValue *arguments = dictionary.member("ProgramArguments");
    const auto *list = arguments ? arguments->get<PlistValue::Array>() : nullptr;
    if (!list || list->empty()
        || !std::all_of(list->begin(), list->end(), [](const PlistValue &v) { return v.get<std::string>(); }))
        return std::nullopt;
    return *list->front().get<std::string>();
}

const AppsError linkedOrForeign = AppsError::refused(
    "The startup plist is linked, nonregular, writable by another account, or has an unexpected owner.");

} // namespace

AppsResult<void> AppsStartupFS::validateContext(const AppsStartupConfiguration &configuration)
{
    if (configuration.uid == 0 || configuration.uid != ::getuid() || ::geteuid() != ::getuid())
        return std::unexpected(
            AppsError::refused("Startup management requires the invoking unprivileged user account."));
    if (configuration.fixtureRoot)
        return AppsFS::validateFixture(*configuration.fixtureRoot);
    if (!OptimizePrivilegeContext::isCurrentContext(configuration.uid, configuration.home))
        return std::unexpected(AppsError::refused("Startup management is restricted to the current user's actual home."));
    return {};
}

std::optional<std::string> AppsStartupFS::protection(
    std::string_view path, std::string_view label, std::string_view program)
{
    if (startupLowercased(label).starts_with("com.apple.") || path.starts_with("/System/"))
        return "Part of the system";
    std::string joined(path);
    joined += ' ';
    joined += label;
    const std::string text = startupLowercased(joined);
    for (std::string_view own : {"com.quarnvel.app", "quarnvel-clean", "quarnvel-optimize"}) {
        if (text.find(own) != std::string::npos)
            return "Used by Quarnvel";
    }
    // Only the job's own names tell whose it is: the folders above them (a home named
    // "surgeon" or "mdm-lab") say nothing.
    const std::string names
        = startupLowercased(lastPathComponent(path) + ' ' + std::string(label) + ' ' + lastPathComponent(program));
    for (std::string_view keyword : protectedVendors) {
        if (containsAtWordStart(names, keyword))
            return "Security or device software";
    }
    return std::nullopt;
}

AppsResult<std::vector<AppsRemovalAncestor>> AppsStartupFS::ancestors(const std::string &path)
{
    const auto root = sys::statAt(AT_FDCWD, "/");
    if (!root)
        return std::unexpected(AppsError::filesystem("Cannot inspect filesystem root.", root.error().code));
    std::vector<AppsRemovalAncestor> chain {AppsRemovalAncestor::fromStat("/", *root)};
    std::string current;
    for (const std::string &part : nofollow::pathComponents(deletingLastPathComponent(path))) {
        current += "/" + part;
        const auto info = sys::statAt(AT_FDCWD, current);
        if (!info || !info->isDirectory())
            return std::unexpected(AppsError::refused("A startup parent directory is missing or linked."));
        chain.push_back(AppsRemovalAncestor::fromStat(current, *info));
    }
    auto parent = AppsFS::openParent(path);
    if (!parent)
        return std::unexpected(parent.error());
    return chain;
}

AppsResult<AppsStartupFS::Plist> AppsStartupFS::readPlist(const std::string &path, const AppsStartupRoot &root,
    const AppsStartupConfiguration &configuration, const std::function<void()> &afterAdmission)
{
    const std::string name = lastPathComponent(path);
    if (deletingLastPathComponent(path) != root.url || pathExtension(name) != "plist" || name.starts_with('.')
        || !AppsFS::validAbsolute(path))
        return std::unexpected(AppsError::refused("The startup plist is outside an approved direct-child root."));
    auto parent = AppsFS::openParent(path);
    if (!parent)
        return std::unexpected(parent.error());

    const auto first = sys::statAt(parent->fd.get(), parent->name);
    if (!first)
        return std::unexpected(AppsError::filesystem("Cannot inspect startup plist.", first.error().code));
    if (!first->isRegular() || first->owner != root.ownerUID || first->links != 1 || (first->mode & 022) != 0)
        return std::unexpected(linkedOrForeign);
    const AppsFileRecord record = AppsFileRecord::fromStat(*first);

    if (afterAdmission)
        afterAdmission();
    auto bytes = AppsFS::readData(path, configuration.maximumMetadataBytes, root.ownerUID);
    if (!bytes)
        return std::unexpected(bytes.error());
    const auto second = sys::statAt(parent->fd.get(), parent->name);
    if (!second || AppsFileRecord::fromStat(*second) != record)
        return std::unexpected(AppsError::refused("The startup plist changed during inventory."));

    // libplist reports no reason of its own.
    const auto parsed = parsePropertyList(*bytes);
    if (!parsed)
        return std::unexpected(AppsError::refused("The startup plist could not be parsed."));
    if (!parsed->get<PlistValue::Dictionary>())
        return std::unexpected(AppsError::refused("The startup plist is not a dictionary."));

    Plist plist;
    const std::string *label = textMember(*parsed, "Label");
    plist.label = label && !label->empty() ? *label : deletingPathExtension(name);
    plist.program = programOf(*parsed);
    const PlistValue *disabled = parsed->member("Disabled");
    plist.disabled = disabled && disabled->get<bool>() && *disabled->get<bool>();
    auto chain = ancestors(path);
    if (!chain)
        return std::unexpected(chain.error());
    plist.snapshot = {record, sha256Hex(*bytes), std::move(*chain)};
    return plist;
}

} // namespace quarnvel
