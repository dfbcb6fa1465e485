/*
 * Decides whether a candidate bundle may take the place of the installed application.
 * verifyCandidate runs its checks in order and stops at the first failure: links, identifier,
 * version, system requirement, signing identity and processor architecture. signingPolicy records
 * the identity of the installed app and verifySigning holds another bundle to it, so the policy
 * has to be read before that app is moved away. Separate helpers hash a downloaded file and
 * compare two snapshots of a tree across a rename.
 */
#include "apps/inventory/AppsBinaryRemovalPolicy.h"
#include "apps/inventory/AppsFS.h"
#include "apps/updates/check/AppsUpdateInstaller.h"
#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/check/AppsUpdatePlan.h"
#include "apps/updates/check/AppsUpdateVersion.h"
#include "apps/updates/install/AppsUpdateMachO.h"
#include "foundation/Sha256.h"
#include "platform/Sys.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr std::size_t digestReadBytes = 1 << 20;

std::optional<std::string> text(const PlistValue::Dictionary &info, const std::string &key)
{
    const auto found = info.find(key);
    const std::string *value = found == info.end() ? nullptr : found->second.get<std::string>();
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

AppsUpdateResult<void> versionRule(const PlistValue::Dictionary &info, const AppsUpdateEntry &entry)
{
    const auto shortVersion = text(info, "CFBundleShortVersionString");
    const auto build = text(info, "CFBundleVersion");
    // The short version is preferred, and the build number stands in when it is missing.
    const auto version = shortVersion ? shortVersion : build;
    if (!version || !entry.installedVersion)
        return std::unexpected(AppsUpdateError::refused(
            "The downloaded app has a different identity or no comparable installed version."));
    const auto &source = entry.source;
    if (source && source->kind == AppsUpdateSourceKind::sparkle && source->availableBuildVersion) {
        const std::string &reviewed = *source->availableBuildVersion;
        // The build may be equal to or newer than the reviewed one: with 120 reviewed, 119 is
        // refused while 120 and 125 go on to the next test.
        if (!AppsUpdateVersion::valid(reviewed) || !build || !AppsUpdateVersion::valid(*build)
            || AppsUpdateVersion::isNewer(reviewed, *build))
            return std::unexpected(AppsUpdateError::refused(
                "The downloaded Sparkle build is older than the reviewed release or could not be verified."));
        // Builds are compared with each other when the installed one is known, so build 120 over
        // 118 passes even if the display version stayed the same. Without it, the display versions
        // decide.
        const bool newer = source->installedBuildVersion
            ? AppsUpdateVersion::isNewer(*build, *source->installedBuildVersion)
            : AppsUpdateVersion::isNewer(*version, *entry.installedVersion);
        if (!newer)
            return std::unexpected(
                AppsUpdateError::refused("The downloaded Sparkle build is not newer than the installed build."));
        return {};
    }
    if (!AppsUpdateVersion::isNewer(*version, *entry.installedVersion))
        return std::unexpected(AppsUpdateError::refused("The downloaded app is not newer than the installed version."));
    return {};
}

} // namespace

// The stop token is checked before each read, so a cancelled caller waits for one block of 1 << 20
// = 1048576 bytes at most.
AppsUpdateResult<std::string> AppsUpdateInstaller::sha256(const std::string &path, std::stop_token stop)
{
    auto parent = AppsFS::openParent(path, stop);
    if (!parent)
        return std::unexpected(parent.error());
    auto file = sys::openat(parent->fd.get(), parent->name, appsFileFlags);
    if (!file)
        return std::unexpected(AppsUpdateError::refused("Could not verify the downloaded update."));
    Sha256 digest;
    std::string buffer(digestReadBytes, '\0');
    for (;;) {
        if (stop.stop_requested())
            return std::unexpected(AppsError::cancelled());
        const ssize_t n = ::read(file->get(), buffer.data(), buffer.size());
        // A signal interrupted the read before it delivered data, so the loop tries again and the
        // digest is unaffected.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(AppsUpdateError::refused("Could not read the downloaded update checksum."));
        if (n == 0)
            return digest.finishHex();
        // A read may fill just part of the buffer, so the digest takes the n bytes received and
        // not the stale rest.
        digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
}

// replace calls this for the staged copy and again at the final path after the swap. Installed
// versions therefore come from the plan, because by then the disk holds the candidate itself.
AppsUpdateResult<void> AppsUpdateInstaller::verifyCandidate(const std::string &candidate, const AppsUpdatePlan &plan,
    const std::optional<SigningPolicy> &policy, std::stop_token stop) const
{
    if (auto links = validateLinks(candidate, configuration.maximumEntriesPerItem, stop); !links)
        return links;
    auto info = AppsUpdateParsing::info(candidate);
    if (!info)
        return std::unexpected(info.error());
    const AppsUpdateEntry &entry = plan.entry;
    if (AppsFS::validBundleID(text(*info, "CFBundleIdentifier")) != entry.application.bundleID)
        return std::unexpected(AppsUpdateError::refused(
            "The downloaded app has a different identity or no comparable installed version."));
    if (auto rule = versionRule(*info, entry); !rule)
        return rule;
    const auto minimum = text(*info, "LSMinimumSystemVersion");
    // A bundle that states no minimum passes. One that asks for 15.0 is refused on a system at
    // 14.6.
    if (minimum && AppsUpdateVersion::isNewer(*minimum, environment.systemVersion))
        return std::unexpected(
            AppsUpdateError::refused("The downloaded update requires a newer system version."));
    // When set, this answer takes the place of the signing and architecture checks; the checks
    // above still apply.
    if (fixtureValidation)
        return fixtureValidation(entry.application.url, candidate);
    if (policy) {
        if (auto signing = verifySigning(candidate, *policy); !signing)
            return signing;
    } else {
        // Right just while the old app is still at its path. After a swap this would compare the
        // update with itself, so a caller at that stage must pass the policy it saved earlier.
        auto installed = signingPolicy(entry.application.url);
        if (!installed)
            return std::unexpected(installed.error());
        if (auto signing = verifySigning(candidate, *installed); !signing)
            return signing;
    }
    return verifyArchitecture(candidate, *info, environment.architecture);
}

AppsUpdateResult<void> AppsUpdateInstaller::verifyArchitecture(
    const std::string &candidate, const PlistValue::Dictionary &info, const std::string &architecture)
{
    const auto executable = text(info, "CFBundleExecutable");
    // The name comes from the candidate's own Info.plist and is joined into a path below. A slash
    // or a leading dot, as in "../tool", could lead out of Contents/MacOS, and 255 bytes is the
    // longest file name Linux accepts.
    if (!executable || executable->empty() || executable->find('/') != std::string::npos || executable->starts_with('.')
        || executable->size() > 255)
        return std::unexpected(AppsUpdateError::refused("The update executable is missing or invalid."));
    auto parent = AppsFS::openParent(candidate + "/Contents/MacOS/" + *executable);
    if (!parent)
        return std::unexpected(parent.error());
    auto file = sys::openat(parent->fd.get(), parent->name, appsFileFlags);
    if (!file)
        return std::unexpected(AppsUpdateError::refused("The update executable could not be inspected."));
    const auto status = sys::fstat(file->get());
    // One execute bit for owner, group or others is enough: 0755 passes, 0644 is refused.
    if (!status || !status->isRegular() || (status->mode & 0111) == 0)
        return std::unexpected(AppsUpdateError::refused("The update executable is not an executable regular file."));
    std::string head(4096, '\0');
    ssize_t n = 0;
    do
        n = ::read(file->get(), head.data(), head.size());
    while (n < 0 && errno == EINTR);
    // A failed read becomes an empty head, which leaves machOProcessorTypes to judge it like other
    // unusable input.
    head.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    auto types = machOProcessorTypes(head);
    if (!types)
        return std::unexpected(types.error());
    // Every architecture string other than "arm64" is treated as x86-64. A file built for several
    // processors passes if the wanted one is among them.
    const std::uint32_t wanted = architecture == "arm64" ? machOArm64 : machOX86_64;
    if (std::find(types->begin(), types->end(), wanted) == types->end())
        return std::unexpected(AppsUpdateError::refused("The update does not support this computer’s architecture."));
    return {};
}

AppsUpdateResult<void> AppsUpdateInstaller::validateSignature(const std::string &bundle) const
{
    if (auto valid = validateApplicationSignature(bundle, configuration.environment.codeSignatures); !valid)
        return std::unexpected(valid.error());
    return {};
}

AppsUpdateResult<AppsUpdateInstaller::SigningPolicy> AppsUpdateInstaller::signingPolicy(
    const std::string &installed) const
{
    if (auto valid = validateSignature(installed); !valid)
        return std::unexpected(valid.error());
    const CodeSignatureChecker &signatures = configuration.environment.codeSignatures;
    // A checker function that is not set counts as no answer, which the test below turns into a
    // refusal.
    const auto ask = [&](const auto &call) { return call ? call(installed) : std::nullopt; };
    const auto requirement = ask(signatures.designatedRequirement);
    const auto team = ask(signatures.teamIdentifier);
    const auto identifier = ask(signatures.signingIdentifier);
    // Empty names are refused too, since two bundles without a team would compare as equal and the
    // match would prove nothing.
    if (!requirement || !team || team->empty() || !identifier || identifier->empty())
        return std::unexpected(
            AppsUpdateError::refused("The installed app’s signing identity could not be retained for verification."));
    return SigningPolicy {*requirement, *team, *identifier};
}

AppsUpdateResult<void> AppsUpdateInstaller::verifySigning(
    const std::string &candidate, const SigningPolicy &policy) const
{
    // The signature is validated first, because an identity read from a broken signature says
    // nothing about the bundle.
    if (auto valid = validateSignature(candidate); !valid)
        return std::unexpected(valid.error());
    const CodeSignatureChecker &signatures = configuration.environment.codeSignatures;
    // An unset function or a missing answer makes the whole condition false, so a check that
    // cannot be made counts as a mismatch.
    const bool meets = signatures.validateRequirement && signatures.validateRequirement(candidate, policy.requirement)
        && signatures.teamIdentifier && signatures.teamIdentifier(candidate) == policy.teamIdentifier
        && signatures.signingIdentifier && signatures.signingIdentifier(candidate) == policy.signingIdentifier;
    if (!meets)
        return std::unexpected(
            AppsUpdateError::refused("The update’s signing identity does not match the installed app."));
    return {};
}

// Records are paired by index, so both snapshots must list their entries in the same order. The
// root, the record with an empty relative path, is the one entry allowed to differ in its change
// time; a new change time on a file inside still counts as a difference.
bool AppsUpdateInstaller::sameRenamedSnapshot(const AppsSnapshot &before, const AppsSnapshot &after)
{
    if (before.records.size() != after.records.size())
        return false;
    for (std::size_t i = 0; i < before.records.size(); ++i) {
        const AppsFileRecord &a = before.records[i];
        // Copied, so that the adjustment for the root does not alter the caller's snapshot.
        AppsFileRecord b = after.records[i];
        if (a.relativePath.empty()) {
            // The rename itself changes the root's change time.
            b.relativePath = a.relativePath;
            b.changeSeconds = a.changeSeconds;
            b.changeNanoseconds = a.changeNanoseconds;
        }
        if (a != b)
            return false;
    }
    return true;
}

} // namespace quarnvel
