#include "UserTaskFixture.h"

namespace quarnvel {
namespace {

const std::string damagedXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>a</key>";

// Each task that reads the home finds its files where this home keeps them, with and without
// the XDG folders moved: the recent-items list in the data folder, settings as spelled, and a
// place Linux keeps none of (saved window states) still as spelled, where it finds only what
// was put there. A decoy at the other home's place is never counted.
TEST(OptimizeTaskPlaces, EachTaskFindsItsFilesWhereThisHomeKeepsThem)
{
    struct Case {
        TuneUpTask task;
        std::string plain; // the file the task counts with no XDG variable set
        std::string moved; // with every XDG variable set below the home's "xdg"
    };
    const Case cases[] = {
        {TuneUpTask::repairRecentLists, ".local/share/recently-used.xbel", "xdg/data/recently-used.xbel"},
        {TuneUpTask::replaceDamagedSettings, "Library/Preferences/org.example.plist",
            "Library/Preferences/org.example.plist"},
        {TuneUpTask::forgetWindowRestore, "Library/Saved Application State/org.example.savedState/windows",
            "Library/Saved Application State/org.example.savedState/windows"},
    };
    for (const Case &c : cases) {
        for (const bool moved : {false, true}) {
            SCOPED_TRACE(std::string(toString(c.task)) + (moved ? " moved" : " plain"));
            test::TemporaryFolder home;
            OptimizeUserMaintenance maintenance
                = test::userMaintenance(home.path(), test::fixtureEnvironment(), OptimizeExecutionMode::assessOnly);
            if (moved)
                maintenance.configuration.xdg
                    = {home / "xdg/config", home / "xdg/data", home / "xdg/state", home / "xdg/cache"};
            const std::string &place = moved ? c.moved : c.plain;
            const std::string &decoy = moved ? c.plain : c.moved;
            if (decoy != place)
                home.writeFile(decoy, damagedXml);
            EXPECT_EQ(maintenance.run(c.task).reason, OptimizeUserMaintenance::checkOnlyReason(0));
            home.writeFile(place, damagedXml);
            if (c.task == TuneUpTask::forgetWindowRestore)
                test::setModified(home / place.substr(0, place.rfind('/')), test::fixedNow - std::chrono::hours(24 * 40));
            EXPECT_EQ(maintenance.run(c.task).reason, OptimizeUserMaintenance::checkOnlyReason(1));
        }
    }
}

} // namespace
} // namespace quarnvel
