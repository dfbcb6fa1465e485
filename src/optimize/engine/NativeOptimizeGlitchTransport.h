#pragma once

#include "optimize/engine/OptimizeGlitchTransport.h"
#include "platform/ProcessTable.h"
#include "platform/SysError.h"
#include "platform/UniqueFd.h"

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace quarnvel {

// The live transport of the service refresh over the process table. A process is signalled
// only through a pidfd opened before its identity was read again, so a reused pid is never hit.
class NativeOptimizeGlitchTransport final : public OptimizeGlitchTransport {
public:
    // The processes a refresh looks for: executable names, and the folder they start from.
    struct ServiceTable {
        std::set<std::string> processNames;
        std::string systemPrefix;
        // The four services' process names below "/System/".
        [[nodiscard]] static ServiceTable production();
    };

    // Who this program runs as, by its real and effective ids alone (a program started
    // through sudo and back keeps the SUDO_* variables), and the account's own home.
    struct Account {
        std::uint32_t realUid = 0;
        std::uint32_t effectiveUid = 0;
        std::string home; // from the password database
        [[nodiscard]] static Account current();
    };

    using ReadIdentity
        = std::function<std::expected<std::optional<QuickFixProcessIdentity>, InspectionError>(std::int32_t pid)>;
    using OpenProcess = std::function<SysResult<UniqueFd>(std::int32_t pid)>;
    using SignalTERM = std::function<int(int pidfd)>; // 0, or the errno of the refusal

    struct Hooks {
        ProcessTable table;
        ServiceTable services;
        Account account;
        ReadIdentity readIdentity;
        OpenProcess openProcess;
        SignalTERM signalTERM;
    };

    NativeOptimizeGlitchTransport(std::string home, std::uint32_t uid, Hooks hooks);
    // The real process table, account and signals.
    [[nodiscard]] static NativeOptimizeGlitchTransport live(std::string home, std::uint32_t uid);
    [[nodiscard]] static Hooks liveHooks();

    [[nodiscard]] std::expected<OptimizeGlitchSnapshot, InspectionError> snapshot(std::stop_token stop) const override;
    [[nodiscard]] OptimizeGlitchTerminationResult terminate(
        const QuickFixProcessIdentity &identity, std::stop_token stop) const override;

    // The identity of a process now: nothing when it has gone or is a zombie.
    [[nodiscard]] static std::expected<std::optional<QuickFixProcessIdentity>, InspectionError> identity(
        const ProcessTable &table, std::int32_t pid, const std::optional<std::string> &knownPath = std::nullopt);

    static constexpr std::size_t maximumProcessCount = 65'471;

private:
    [[nodiscard]] std::expected<void, InspectionError> validateAccount() const;
    [[nodiscard]] bool fits(const QuickFixProcessIdentity &identity) const;

    std::string m_home;
    std::uint32_t m_uid;
    Hooks m_hooks;
};

} // namespace quarnvel
