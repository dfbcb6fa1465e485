#pragma once

#include "desktoptools/helper/DesktopToolsError.h"
#include "desktoptools/helper/DesktopToolsJournalFiles.h"
#include "desktoptools/helper/DesktopToolsLeaseStoring.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace quarnvel {

class DesktopToolsProcessIdentity;

// The lease journal "leases.json" in the helper's private journal folder and the guardian
// record "guardian.json" in its private runtime folder (a memory-backed one: the heartbeat
// is rewritten every few seconds and means nothing after a reboot). Every file must be the
// expected owner's, private and singly linked; an unsafe or invalid one is refused, never
// repaired. Files are replaced only by an atomic commit, and only lease changes are synced.
// Callers hold the journal folder's lock.
class DesktopToolsFileLeaseStore final : public DesktopToolsLeaseStoring {
public:
    static constexpr std::size_t maximumLeases = 8;
    static constexpr std::size_t maximumJournalSize = 65'536;
    static constexpr std::size_t maximumGuardianSize = 512;
    static constexpr double guardianTrustSeconds = 15;

    // The guardian daemon's liveness record.
    struct Guardian {
        std::int32_t pid = 0;
        std::uint64_t startMicroseconds = 0; // process identity, microseconds since boot
        double recordedAt = 0; // seconds since 1970

        [[nodiscard]] std::string encode() const;
        [[nodiscard]] static std::optional<Guardian> decode(std::string_view bytes);
        // Recorded 0 to 15 seconds before now by a living root process other than ours.
        [[nodiscard]] bool isTrusted(pid_t ownPID, double now, const DesktopToolsProcessIdentity &identity) const;

        bool operator==(const Guardian &) const = default;
    };

    // Opens the folder from "/" without following links; it must be expectedUID's and private.
    // The runtime folder is made when it is missing, in a parent of expectedUID's that no one
    // else may write to; empty, the heartbeat stays in the journal folder. Temporaries that a
    // commit killed before its rename left behind are removed.
    [[nodiscard]] static DesktopToolsResult<DesktopToolsFileLeaseStore> open(const std::string &directory,
        std::uint32_t expectedUID,
        std::shared_ptr<DesktopToolsJournalFiles> files = DesktopToolsJournalFiles::production(),
        const std::string &runtimeDirectory = {});

    [[nodiscard]] DesktopToolsResult<std::vector<DesktopToolsLease>> load() override;
    [[nodiscard]] DesktopToolsResult<void> save(const std::vector<DesktopToolsLease> &leases) override;
    [[nodiscard]] DesktopToolsResult<void> recordGuardian(const Guardian &guardian);
    [[nodiscard]] DesktopToolsResult<std::optional<Guardian>> guardian();

private:
    enum class Durability { synced, unsynced };

    DesktopToolsFileLeaseStore(UniqueFd directory, UniqueFd runtime, std::uint32_t expectedUID,
        std::shared_ptr<DesktopToolsJournalFiles> files);
    [[nodiscard]] DesktopToolsResult<void> commit(
        int folder, std::string_view bytes, const std::string &target, Durability durability);
    [[nodiscard]] int heartbeatFolder() const { return m_runtime.get() >= 0 ? m_runtime.get() : m_directory.get(); }

    UniqueFd m_directory;
    UniqueFd m_runtime; // -1: the heartbeat is in m_directory
    std::uint32_t m_expectedUID;
    std::shared_ptr<DesktopToolsJournalFiles> m_files;
};

} // namespace quarnvel
