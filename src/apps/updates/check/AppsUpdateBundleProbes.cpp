/*
 * Looks inside an installed app bundle for its Info.plist, a store receipt and an update feed key.
 * The plist and receipt are each sought in the usual Contents folder first and then under
 * WrappedBundle. Reading the plist reports what went wrong, while the two yes-or-no probes answer
 * false on failure; the feed probe relies on the plist reader.
 */
#include "apps/updates/check/AppsUpdateParsing.h"

#include "apps/inventory/AppsFS.h"
#include "foundation/FileUrl.h"
#include "platform/PropertyList.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <string_view>

namespace quarnvel {

namespace {

constexpr std::int64_t largestInfoPlist = 1'048'576;
constexpr std::array<std::string_view, 2> infoPlistLocations {"Contents/Info.plist", "WrappedBundle/Info.plist"};
constexpr std::array<std::string_view, 2> receiptLocations {
    "Contents/_MASReceipt/receipt", "WrappedBundle/_MASReceipt/receipt"};

std::string appending(const std::string &bundle, std::string_view relative)
{
    return FileUrl::file(bundle).appending(relative).path;
}

} // namespace

// ENOTDIR counts too: it means a plain file stands where the path needs a folder. Other failures,
// such as denied access, are not absence.
bool AppsUpdateParsing::isAbsent(const AppsError &error)
{
    return error.kind == AppsError::Kind::filesystem && (error.code == ENOENT || error.code == ENOTDIR);
}

AppsUpdateSyntaxError AppsUpdateParsing::unreadableData()
{
    return {"The data couldn’t be read because it isn’t in the correct format."};
}

AppsUpdateResult<PlistValue::Dictionary> AppsUpdateParsing::info(const std::string &bundle)
{
    for (const std::string_view location : infoPlistLocations) {
        auto bytes = AppsFS::readData(appending(bundle, location), largestInfoPlist, std::nullopt);
        if (!bytes) {
            // Only an absent file leads on to the next location. A plist that exists but cannot be
            // read or parsed ends the search with its error, so the second location never hides a
            // problem in the first.
            if (isAbsent(bytes.error()))
                continue;
            return std::unexpected(bytes.error());
        }
        auto parsed = parsePropertyList(*bytes);
        if (!parsed)
            return std::unexpected(unreadableData());
        if (auto *dictionary = parsed->get<PlistValue::Dictionary>())
            return std::move(*dictionary);
        return std::unexpected(AppsUpdateError::invalid("The installed app metadata is invalid."));
    }
    return std::unexpected(AppsUpdateError::invalid("The installed app metadata is unavailable."));
}

bool AppsUpdateParsing::hasReceipt(const std::string &bundle)
{
    for (const std::string_view location : receiptLocations) {
        const std::string candidate = appending(bundle, location);
        if (candidate == "/" || !AppsFS::validAbsolute(candidate))
            continue;
        auto parent = AppsFS::openParent(candidate);
        if (!parent)
            continue;
        // The name is looked up relative to the opened parent folder and a link is not followed,
        // so a symbolic link or a folder called "receipt" does not count. Only the file's presence
        // is tested, not its contents.
        struct stat status {};
        if (fstatat(parent->fd.get(), parent->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(status.st_mode))
            return true;
    }
    return false;
}

bool AppsUpdateParsing::hasFeed(const std::string &bundle)
{
    const auto dictionary = info(bundle);
    if (!dictionary)
        return false;
    const auto found = dictionary->find("SUFeedURL");
    if (found == dictionary->end())
        return false;
    // A feed value that is not a string, or is empty, counts as no feed.
    const auto *text = found->second.get<std::string>();
    return text != nullptr && !text->empty();
}

} // namespace quarnvel
