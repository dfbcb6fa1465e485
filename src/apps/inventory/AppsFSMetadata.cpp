/*
 * Reads a bundle's Info.plist into names, identifier, version and hash, and recognizes links to
 * system applications. metadata reads the bytes, parses them and then picks out the fields; a
 * failure before the fields leaves only the display name and an issue. That display name comes
 * from the bundle's file name, while names from the plist serve as search names. Cancellation is
 * the only outcome returned as an error.
 */
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsPathNames.h"
#include "foundation/TextFolding.h"
#include "foundation/Sha256.h"
#include "foundation/Utf8.h"
#include "platform/PathText.h"
#include "platform/PropertyList.h"
#include "platform/Sys.h"

namespace quarnvel {

namespace {

constexpr const char *invalidIdentifier
    = "The application identifier is missing or does not meet the native association identifier rules.";

// Null stands for a missing key and for a value that is not a string. The pointer leads into the
// dictionary and must not outlive it.
const std::string *stringMember(const PlistValue &dictionary, std::string_view key)
{
    const PlistValue *value = dictionary.member(key);
    return value == nullptr ? nullptr : value->get<std::string>();
}

AppsResult<std::string> readInfoPlist(const std::string &bundlePath, std::int64_t limit, std::stop_token stop)
{
    auto bytes = AppsFS::readData(appendingPath(bundlePath, "Contents/Info.plist"), limit, std::nullopt, stop);
    // Only a missing file or folder leads to the second location. Any other failure, such as a
    // denied read, is returned so that it is not masked by a different file.
    if (!bytes && bytes.error().kind == AppsError::Kind::filesystem
        && (bytes.error().code == ENOENT || bytes.error().code == ENOTDIR))
        return AppsFS::readData(appendingPath(bundlePath, "WrappedBundle/Info.plist"), limit, std::nullopt, stop);
    return bytes;
}

} // namespace

AppsResult<AppsBundleMetadata> AppsFS::metadata(
    const std::string &bundlePath, const AppsConfiguration &configuration, std::stop_token stop)
{
    AppsBundleMetadata metadata;
    metadata.displayName = deletingPathExtension(lastPathComponent(bundlePath));

    const auto bytes = readInfoPlist(bundlePath, configuration.maximumMetadataBytes, stop);
    std::optional<PlistValue> parsed;
    std::string failure;
    if (!bytes) {
        if (bytes.error().isCancelled())
            return std::unexpected(bytes.error());
        failure = bytes.error().message();
    } else if (parsed = parsePropertyList(*bytes); !parsed) {
        failure = "The application metadata could not be read because it isn’t in the correct format.";
    } else if (!parsed->get<PlistValue::Dictionary>()) {
        failure = "The application metadata is not a dictionary.";
    }
    if (!failure.empty()) {
        metadata.issues.push_back({bundlePath, failure});
        return metadata;
    }

    const PlistValue &dictionary = *parsed;
    // The display name is tried first and so comes first in the list. Blank names are dropped,
    // equal ones are both kept.
    for (const char *key : {"CFBundleDisplayName", "CFBundleName"}) {
        if (const std::string *name = stringMember(dictionary, key)) {
            std::string trimmed = trimmedText(*name);
            if (!trimmed.empty())
                metadata.searchNames.push_back(std::move(trimmed));
        }
    }
    if (const std::string *identifier = stringMember(dictionary, "CFBundleIdentifier"))
        metadata.bundleID = validBundleID(*identifier);
    if (const std::string *version = stringMember(dictionary, "CFBundleShortVersionString"))
        metadata.version = *version;
    else if (const std::string *build = stringMember(dictionary, "CFBundleVersion"))
        metadata.version = *build;
    // Hashes the raw file bytes, so an edit changes it even when the fields read above stay the
    // same.
    metadata.sha256 = sha256Hex(*bytes);
    // A valid identifier alone decides completeness; a missing version or name does not count
    // against it.
    metadata.isComplete = metadata.bundleID.has_value();
    if (!metadata.isComplete)
        metadata.issues.push_back({bundlePath, invalidIdentifier});
    return metadata;
}

bool AppsFS::isSystemApplicationLink(int dirFd, const std::string &name, const std::string &dirPath)
{
    auto target = sys::readlinkat(dirFd, name);
    if (!target || target->empty())
        return false;
    // The cut at 1024 bytes may split a character, so the text is made valid UTF-8 only
    // afterwards.
    std::string text = withValidUtf8(target->substr(0, 1024));
    // A relative target starts from the link's folder: in "/Applications",
    // "../System/Applications/X.app" becomes "/System/Applications/X.app".
    const std::string resolved = path::standardized(text.starts_with('/') ? text : appendingPath(dirPath, text));
    return resolved.starts_with("/System/") && resolved.ends_with(".app");
}

} // namespace quarnvel
