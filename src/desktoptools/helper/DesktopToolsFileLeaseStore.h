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

// The lease journal "leases.json" and the guardian record "guardian.json" in the helper's
// private journal folder. Every file must be the expected owner's, private and singly
// linked; an unsafe or invalid one is refused, never repaired. Files are replaced only by
// an atomic commit. Callers hold the folder's lock.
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
    [[nodiscard]] static DesktopToolsResult<DesktopToolsFileLeaseStore> open(const std::string &directory,
        std::uint32_t expectedUID,
        std::shared_ptr<DesktopToolsJournalFiles> files = DesktopToolsJournalFiles::production());

    [[nodiscard]] DesktopToolsResult<std::vector<DesktopToolsLease>> load() override;
    [[nodiscard]] DesktopToolsResult<void> save(const std::vector<DesktopToolsLease> &leases) override;
    [[nodiscard]] DesktopToolsResult<void> recordGuardian(const Guardian &guardian);
    [[nodiscard]] DesktopToolsResult<std::optional<Guardian>> guardian();

private:
    DesktopToolsFileLeaseStore(UniqueFd directory, std::uint32_t expectedUID, std::shared_ptr<DesktopToolsJournalFiles> files);
    [[nodiscard]] DesktopToolsResult<void> commit(std::string_view bytes, const std::string &target);

    UniqueFd m_directory;
    std::uint32_t m_expectedUID;
    std::shared_ptr<DesktopToolsJournalFiles> m_files;
};

} // namespace quarnvel
