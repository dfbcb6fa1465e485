#pragma once

#include "desktoptools/helper/DesktopToolsLayout.h"
#include "desktoptools/helper/DesktopToolsLeaseManager.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarnvel::test {

// Settings kept in files of one folder, so that they outlive a killed process.
class FileMachine final : public DesktopToolsStateAccessing {
public:
    explicit FileMachine(std::string folder)
        : m_folder(std::move(folder))
    {
    }
    void set(const DesktopToolsState &value) const;
    [[nodiscard]] DesktopToolsResult<DesktopToolsState> read(const DesktopToolsState &state) const override;
    [[nodiscard]] DesktopToolsResult<void> write(const DesktopToolsState &state) const override;

private:
    std::string m_folder;
};

// One lease scenario run to every point where a helper can die (before and after each
// journal save and each back-end write), each time in a forked process that exits there;
// after each death this process takes the journal lock and recovers.
struct CrashRun {
    DesktopToolsLayout layout; // its state folder is the journal
    std::function<std::unique_ptr<DesktopToolsStateAccessing>()> machine;
    std::function<void()> reset; // machine and journal as before the scenario
    std::function<bool(DesktopToolsLeaseManager &)> scenario;
    std::vector<DesktopToolsState> previous; // what every setting shows once recovered
    std::vector<int> only = {}; // these crash points alone; none: every one
};

struct CrashOutcome {
    int crashPoints = 0; // runs that died at a crash point
    int mostPasses = 0; // recover calls needed at worst
    std::vector<std::string> failures;
};

[[nodiscard]] CrashOutcome crashAtEveryPoint(const CrashRun &run);

} // namespace quarnvel::test
