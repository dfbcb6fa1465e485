#include "contract/RemoverContract.h"

#include "foundation/TrashFailure.h"
#include "optimize/engine/OptimizeUserFS.h"
#include "optimize/engine/UserTaskFixture.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <memory>

namespace quarnvel::test {
namespace {

// Optimize's clean-up of background services whose app is gone: two startup files of
// ~/Library/LaunchAgents whose programs are missing, checked by a check-only run and moved by
// the task's run. The fixture's Trash sink is the production mover and its records, which a
// full disk may stop after the first move.
class OptimizeRun : public RemoverRun {
public:
    explicit OptimizeRun(const ContractPlaces &places)
        : m_places(places)
    {
    }

    void plant(int folder, const std::string &) override
    {
        for (const char *name : {"a", "b"}) {
            const std::string label = std::string("org.example.") + name;
            writeAt(folder, label + ".plist",
                serializePropertyList(
                    PlistValue::Dictionary {{"Label", label}, {"Program", m_places.home + "/bin/" + name}},
                    PropertyListFormat::xml));
        }
    }

    // The check-only run the page shows before the task runs; a folder behind a link fails it
    // as it fails the run.
    void review() override { m_review = run(OptimizeExecutionMode::assessOnly); }

    void fillDiskAfterFirstMove(const std::function<void()> &fill) override { m_filling->arm(fill); }

    // What the check said, when it found other than both files, then what the run says.
    std::string remove() override
    {
        const std::string said = run(OptimizeExecutionMode::executeUserScope);
        return m_review == OptimizeUserMaintenance::checkOnlyReason(2) ? said : m_review + "\n" + said;
    }

private:
    std::string run(OptimizeExecutionMode mode) const
    {
        OptimizeUserMaintenanceEnvironment environment = fixtureEnvironment();
        environment.trashItem = [operation = OptimizeUserFS::recoverableTrashOperation(
                                     m_places.home, m_places.layout.uid, m_places.layout.xdg, "Optimize"),
                                    filling = m_filling](int parent, const std::string &name, const std::string &path,
                                    std::stop_token stop) -> OptimizeUserResult<void> {
            if (filling->refusesNext())
                return std::unexpected(OptimizeUserError::refused(*trashFailureSentence(SysError {"write", ENOSPC})));
            auto moved = operation(parent, name, path, stop);
            if (moved)
                filling->movedOne();
            return moved;
        };
        const OptimizeUserMaintenance maintenance
            = {{m_places.home, m_places.layout.uid, mode, {}, m_places.layout.xdg}, nullptr, std::move(environment)};
        return maintenance.run(TuneUpTask::removeOrphanAgents).reason.value_or("");
    }

    ContractPlaces m_places;
    std::string m_review;
    std::shared_ptr<DiskFilling> m_filling = std::make_shared<DiskFilling>();
};

} // namespace

RemoverRow optimizeRow()
{
    return {"Optimize (background services whose app is gone)", "Library", "Library/LaunchAgents",
        {"org.example.a.plist", "org.example.b.plist"}, {}, "QuarnvelOptimizeFixture-",
        {{Attack::deepPath, "it lists ~/Library/LaunchAgents itself, no folder below it: none lies deeper"},
            {Attack::mountInside, "its items are files: nothing can be mounted inside one"}},
        [](const ContractPlaces &places) { return std::make_unique<OptimizeRun>(places); },
        [](Attack attack, const std::vector<std::string> &) -> Expected {
            const std::string full = *trashFailureSentence(SysError {"write", ENOSPC});
            switch (attack) {
            case Attack::itemFolderLinked:
                return {"LaunchAgents: Not a directory", 0};
            case Attack::scanRootLinked:
                return {"Library: Not a directory", 0};
            case Attack::rootLinkedAtReview:
                return {"Library: Not a directory\nLibrary: Not a directory", 0};
            case Attack::wayMovedOut:
                return {"Nothing to fix", 0};
            case Attack::diskFull:
                return {full + " Completed repairs are not rolled back.", 1};
            case Attack::none:
            case Attack::deepPath:
            case Attack::mountInside:
                break;
            }
            return {"Moved stale startup files to the Trash (org.example.a.plist, org.example.b.plist); no service "
                    "was stopped.",
                2};
        }};
}

} // namespace quarnvel::test
