#pragma once

#include "desktoptools/helper/DesktopToolsError.h"
#include "desktoptools/helper/DesktopToolsFileLeaseStore.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace quarnvel {

struct DesktopToolsLayout;

// One helper process's hold on the journal folder: the folder proved private, its "lock"
// taken exclusively, the installing account read from "owner", and the store built. The
// lock is held until the session ends; the kernel drops it with the process.
class DesktopToolsJournalSession {
public:
    static constexpr double budgetSeconds = 8;
    static constexpr double retrySeconds = 0.02;

    struct Timing {
        std::function<double()> uptime; // seconds on a clock no wall-clock step moves
        std::function<void(double)> pause;
        [[nodiscard]] static Timing production();
    };

    // Opens and locks the layout's state folder; the budget starts here.
    [[nodiscard]] static DesktopToolsResult<DesktopToolsJournalSession> open(const DesktopToolsLayout &layout,
        const Timing &timing = Timing::production(),
        std::shared_ptr<DesktopToolsJournalFiles> files = DesktopToolsJournalFiles::production());

    DesktopToolsJournalSession(DesktopToolsJournalSession &&) noexcept = default;
    DesktopToolsJournalSession &operator=(DesktopToolsJournalSession &&) = delete;
    ~DesktopToolsJournalSession();

    [[nodiscard]] std::uint32_t owner() const { return m_owner; }
    [[nodiscard]] DesktopToolsFileLeaseStore &store() { return m_store; }
    // Uptime by which the whole process's lease work must be done.
    [[nodiscard]] double deadline() const { return m_deadline; }

private:
    DesktopToolsJournalSession(DesktopToolsFileLeaseStore store, UniqueFd folder, UniqueFd lock, UniqueFd ownerFile,
        std::uint32_t owner, double deadline);

    // Destroyed last, after the descriptors are released.
    DesktopToolsFileLeaseStore m_store;
    UniqueFd m_folder;
    UniqueFd m_lock;
    UniqueFd m_ownerFile;
    std::uint32_t m_owner;
    double m_deadline;
};

} // namespace quarnvel
