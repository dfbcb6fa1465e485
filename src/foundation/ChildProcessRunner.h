#pragma once

#include "foundation/ChildProcessRunning.h"
#include "foundation/CommandAllowList.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarnvel {

// The one place where a child process is created. It starts only command lines an allow
// rule accepts (or, confined to a fixture folder, the fixture's own executables), with a
// fixed environment and no inherited descriptors; keeps each output stream up to its
// limit; and stops the child's process group at its time-out or on cancellation.
class ChildProcessRunner final : public ChildProcessRunning {
public:
    static constexpr std::size_t maximumInputBytes = 64u << 20;

    ChildProcessRunner(std::shared_ptr<const CommandAllowList> allowList, std::string temporaryFolder);
    // The shared allow list and the user's temporary folder.
    [[nodiscard]] static ChildProcessRunner production();

    // A runner that starts only the given executables below root, whose last component is
    // "QuarnvelOptimizeFixture-" and a UUID and which holds a ".fixture-owner" marker.
    [[nodiscard]] static std::expected<ChildProcessRunner, ChildCommandError> fixtureRunner(
        const std::string &root, const std::vector<std::string> &executables,
        const std::vector<std::string> &finishCurrentExecutables, std::string temporaryFolder = {});

    [[nodiscard]] std::expected<ChildCommandResult, ChildCommandError> run(
        const ChildCommand &command, std::stop_token stop) const override;

    [[nodiscard]] bool permitsProductionCommand(const ChildCommand &command) const;

    [[nodiscard]] const std::optional<std::string> &fixtureRoot() const { return m_fixtureRoot; }
    [[nodiscard]] const std::set<std::string> &fixtureExecutables() const { return m_fixtureExecutables; }

private:
    [[nodiscard]] std::expected<void, ChildCommandError> validate(const ChildCommand &command) const;
    [[nodiscard]] bool finishesCurrent(const ChildCommand &command) const;

    std::shared_ptr<const CommandAllowList> m_allowList;
    std::string m_temporaryFolder;
    std::optional<std::string> m_fixtureRoot;
    std::set<std::string> m_fixtureExecutables;
    std::set<std::string> m_fixtureFinishCurrentExecutables;
};

} // namespace quarnvel
