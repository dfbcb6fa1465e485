#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace quarnvel {

struct DesktopToolsLayout;

// Whether a start request comes from the application that installed the helper: the named
// client must be the helper's parent, grandparent or great-grandparent with nothing but
// sudo in between, and what it runs must hash to the digest recorded at installation.
// Every doubt is a no.
class DesktopToolsCallerVerification {
public:
    static constexpr std::string_view sudoExecutable = "/usr/bin/sudo";
    static constexpr std::uint64_t largestExecutable = 128 * 1024 * 1024;
    static constexpr std::uint64_t largestDigestFile = 128;
    static constexpr int mostSteps = 3;

    // procRoot holds the process table, journalFolder "client.sha256", which digestOwner
    // must own; the walk starts at helperPID's parent.
    DesktopToolsCallerVerification(
        std::string procRoot, std::string journalFolder, std::uint32_t digestOwner, pid_t helperPID);
    // /proc, this process, and the layout's state folder.
    [[nodiscard]] static DesktopToolsCallerVerification forLayout(const DesktopToolsLayout &layout);

    [[nodiscard]] bool requestIsFromApprovedApp(std::int32_t requestedPID) const;
    // The 64 lower-case hexadecimal digits of "client.sha256", nothing when it is unsafe.
    [[nodiscard]] std::optional<std::string> readApprovedDigest() const;
    // SHA-256 of what the process runs, read through its open executable: a file replaced
    // or deleted after the process started cannot stand in for it.
    [[nodiscard]] std::optional<std::string> runningDigest(pid_t pid) const;
    // SHA-256 of the regular file path opens to (following links, as "/proc/PID/exe"
    // must), of at most largestExecutable bytes.
    [[nodiscard]] static std::optional<std::string> executableDigest(const std::string &path);

private:
    std::string m_procRoot;
    std::string m_journalFolder;
    std::uint32_t m_digestOwner;
    pid_t m_helperPID;
};

} // namespace quarnvel
