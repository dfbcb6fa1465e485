/*
 * Turns texts and lists that the caller has already read into values for the diagnostics report,
 * opening no files itself. The functions that give a single value answer nothing when what they
 * need is missing or malformed. tunnels and volumeMounts instead filter a list, by name prefix and
 * by file system, and may return it empty.
 */
#include "status/engine/DiagnosticsProbeParsers.h"

#include "foundation/NameCollation.h"
#include "foundation/Utf8.h"
#include "status/engine/StatusSystemSampler.h"

#include <algorithm>
#include <array>
#include <map>

namespace quarnvel::diagnostics {

namespace {

// Compared with the start of the name, so "tun" matches "tun0" but not "utun0", which needs an
// entry of its own.
constexpr std::array<std::string_view, 6> tunnelPrefixes {"utun", "tun", "tap", "ppp", "ipsec", "wg"};

// File systems with nothing a user stores on them.
constexpr std::array<std::string_view, 27> pseudoFileSystems {"proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "ramfs",
    "cgroup", "cgroup2", "securityfs", "debugfs", "tracefs", "configfs", "fusectl", "mqueue", "hugetlbfs", "pstore",
    "bpf", "autofs", "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs", "overlay", "squashfs", "fuse.gvfsd-fuse",
    "fuse.portal", "selinuxfs"};

// File systems served over the network: a server that stopped answering would hold statvfs
// for good, so they are not measured.
constexpr std::array<std::string_view, 18> networkFileSystems {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "9p",
    "afs", "ceph", "glusterfs", "lustre", "davfs", "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.glusterfs",
    "fuse.ceph", "fuse.curlftpfs"};

} // namespace

std::optional<std::string> kernelText(std::string_view bytes)
{
    // A text over the limit is refused, not shortened, so that half a value is not taken for the
    // whole.
    if (bytes.empty() || bytes.size() > maximumKernelText)
        return std::nullopt;
    // Device-tree strings end in a zero byte. Without one, find returns npos and substr keeps
    // everything. The cut comes before the trimming, so blanks just ahead of the zero byte go as
    // well.
    bytes = bytes.substr(0, bytes.find('\0'));
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == ' ' || bytes.back() == '\t'))
        bytes.remove_suffix(1);
    // Checked for emptiness again, since the text may have held nothing but blanks or started with
    // a zero byte.
    if (bytes.empty() || !isValidUtf8(bytes))
        return std::nullopt;
    return std::string(bytes);
}

std::optional<std::string> systemText(
    const std::optional<std::string> &distribution, const std::optional<std::string> &kernelRelease)
{
    if (distribution && kernelRelease)
        return *distribution + " \u00b7 kernel " + *kernelRelease;
    if (kernelRelease)
        return "Linux " + *kernelRelease;
    // Gives the distribution alone, or nothing when both parts are absent.
    return distribution;
}

std::optional<std::string> machineModel(const std::optional<std::string> &vendor,
    const std::optional<std::string> &product, const std::optional<std::string> &deviceTree)
{
    // Some products repeat their vendor: "A" with "A 100" stays "A 100", and "A" with "100"
    // becomes the same text.
    if (vendor && product)
        return product->starts_with(*vendor) ? *product : *vendor + " " + *product;
    if (product)
        return product;
    // A vendor without a product names no model, so it too ends up here.
    return deviceTree;
}

std::optional<DiagnosticsMemory> memory(std::string_view meminfo)
{
    const StatusMeminfo info = parseMeminfo(meminfo);
    // Unevictable and zswap are left out of this check and pass through unset when the text lacks
    // them.
    if (!info.total || !info.active || !info.available)
        return std::nullopt;
    return DiagnosticsMemory {.physical = *info.total,
        .active = *info.active,
        .wired = info.unevictable,
        .compressed = info.zswap,
        .free = *info.available};
}

std::optional<std::string> secureBoot(std::string_view variable)
{
    // Four bytes of attributes come before the value.
    if (variable.size() < 5)
        return std::nullopt;
    switch (variable.back()) {
    case 1:
        return "enabled";
    case 0:
        return "disabled";
    default:
        return std::nullopt;
    }
}

std::optional<bool> lowPowerMode(
    const std::optional<std::string> &platformProfile, const std::function<std::optional<std::string>()> &daemonProfile)
{
    if (platformProfile)
        return *platformProfile == "low-power";
    // Asked only when there is no platform profile, because the question may go out over a bus and
    // block until it is answered or times out.
    const auto daemon = daemonProfile();
    if (!daemon)
        return std::nullopt;
    return *daemon == "power-saver";
}

std::vector<std::string> tunnels(std::span<const NetworkInterface> interfaces)
{
    const NameCollation collation;
    std::map<std::string, std::string> byKey; // collation key to name; one entry per interface
    for (const NetworkInterface &interface : interfaces) {
        const bool tunnel = std::ranges::any_of(
            tunnelPrefixes, [&](std::string_view prefix) { return interface.name.starts_with(prefix); });
        // The name is appended to its collation key so that two names which sort alike keep
        // separate entries. An interface listed several times, as getifaddrs does for its
        // addresses, meets its own key again and emplace keeps the first.
        if (interface.up && tunnel)
            byKey.emplace(collation.key(interface.name) + '\0' + interface.name, interface.name);
    }
    std::vector<std::string> names;
    for (auto &[key, name] : byKey)
        names.push_back(std::move(name));
    return names;
}

std::vector<MountEntry> volumeMounts(std::string_view mountInfo)
{
    std::vector<MountEntry> volumes;
    for (MountEntry &entry : mountEntries(mountInfo)) {
        const bool pseudo = entry.fileSystemType.empty()
            || std::ranges::find(pseudoFileSystems, entry.fileSystemType) != pseudoFileSystems.end()
            || std::ranges::find(networkFileSystems, entry.fileSystemType) != networkFileSystems.end();
        // A bind mount of a folder shows a volume already listed.
        if (!pseudo && entry.root == "/")
            volumes.push_back(std::move(entry));
    }
    return volumes;
}

} // namespace quarnvel::diagnostics
