/*
 * Holds the checks on whether an application may be removed and with whose rights. ownership reads
 * the file records, protectedIdentity the identifier and the location, and validateSignedIdentity
 * the code signature through the checker it is given. These three don't depend on one another. A
 * check that can't be carried out, for want of a signing service or a complete snapshot, ends in
 * refusal.
 */
#include "apps/inventory/AppsBinaryRemovalPolicy.h"

#include "apps/inventory/AppsPathNames.h"
#include "foundation/Utf8.h"

#include <algorithm>
#include <sys/stat.h>

namespace quarnvel {

namespace {

// At most limit code points of a UTF-8 text.
std::string firstCharacters(const std::string &text, std::size_t limit)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes of the form 10xxxxxx aren't counted, so the cut never splits a
        // character. With limit 2, "aéb" stops at b, byte 3, and gives "aé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == limit)
            return text.substr(0, i);
    }
    return text;
}

} // namespace

AppsResult<AppsOwnership> AppsBinaryRemovalPolicy::ownership(const AppsSnapshot &snapshot, std::uint32_t currentUID)
{
    const auto root = snapshot.root();
    const bool foreign = std::any_of(snapshot.records.begin(), snapshot.records.end(),
        [&](const AppsFileRecord &record) { return record.uid != currentUID && record.uid != 0; });
    // Root as the current user is refused because its own files and the administrator's would be
    // indistinguishable.
    if (currentUID == 0 || !snapshot.isComplete || !root || !S_ISDIR(root->mode) || snapshot.records.empty() || foreign)
        return std::unexpected(
            AppsError::refused("The application manifest is incomplete or contains files owned by another account."));
    // One root-owned record is enough: for user 501, files of 501 and 0 together need the
    // administrator.
    const bool administrator = std::any_of(
        snapshot.records.begin(), snapshot.records.end(), [](const AppsFileRecord &record) { return record.uid == 0; });
    return administrator ? AppsOwnership::administrator : AppsOwnership::currentUser;
}

bool AppsBinaryRemovalPolicy::protectedIdentity(const std::string &path, const std::optional<std::string> &bundleID)
{
    // A missing identifier doesn't end the check; the location still decides.
    if (bundleID) {
        const std::string lowered = asciiLowercase(*bundleID);
        if (lowered == "com.apple" || lowered.starts_with("com.apple."))
            return true;
    }
    return isProtectedApplicationLocation(path);
}

AppsResult<void> AppsBinaryRemovalPolicy::validateSignedIdentity(
    const std::string &path, const std::string &bundleID, const CodeSignatureChecker &signatures)
{
    // Comes first, so the identifier is read only from a bundle whose signature has been verified.
    if (auto valid = validateApplicationSignature(path, signatures); !valid)
        return valid;
    const auto identifier = signatures.signingIdentifier ? signatures.signingIdentifier(path) : std::nullopt;
    // A missing service or an unsigned identifier leaves this empty, which never equals the
    // reviewed text.
    if (identifier != bundleID)
        return std::unexpected(AppsError::refused("The administrator-installed application’s signed identifier "
                                                  "does not match its reviewed application identity."));
    return {};
}

AppsResult<void> validateApplicationSignature(const std::string &bundlePath, const CodeSignatureChecker &signatures)
{
    if (!signatures.validate)
        return std::unexpected(AppsError::refused(
            "The application’s code signature could not be opened: No code-signing service is available."));
    const auto checked = signatures.validate(bundlePath);
    if (checked)
        return {};
    // Keeps a signature that couldn't be read apart from one that was read and failed.
    if (checked.error().stage == CodeSignatureFailure::Stage::open)
        return std::unexpected(
            AppsError::refused("The application’s code signature could not be opened: " + checked.error().reason));
    return std::unexpected(AppsError::refused(
        "The application’s code signature could not be verified: " + firstCharacters(checked.error().reason, 1000)));
}

} // namespace quarnvel
