/*
 * Checks the trail of breadcrumbs built for a location and the back and forward lists kept while
 * places are opened. Both tests fill the navigation value directly with a location, a history, a
 * future and a scan configuration, then read its public members. The trail depends on the
 * configuration as well as on the path: the users container, the home folder and the external
 * volumes decide where it starts and how its first folder is titled.
 */
#include "analyze/controller/AnalyzeNavigation.h"

#include <gtest/gtest.h>

namespace quarnvel::test {
namespace {

// Without a users container the field stays unset, which makes the home folder itself the first
// step below the disk. Clock and date are constants, so no result depends on the time of the run.
AnalyzeScanConfiguration configuration(std::optional<std::string> users, std::string home,
    std::vector<FileUrl> volumes = {})
{
    AnalyzeScanConfiguration::Fields fields;
    fields.home = FileUrl::directory(std::move(home));
    fields.applications = FileUrl::directory("/usr");
    fields.library = FileUrl::directory("/var");
    if (users)
        fields.usersContainer = FileUrl::directory(*users);
    fields.externalVolumes = std::move(volumes);
    fields.clock = [] { return 0.0; };
    fields.date = [] { return Date {}; };
    return AnalyzeScanConfiguration(std::move(fields));
}

TEST(AnalyzeNavigationTest, Breadcrumbs)
{
    struct Case {
        const char *name;
        std::optional<std::string> users;
        std::string location; // "" for the whole disk
        std::vector<std::string> titles;
        std::vector<std::string> ids;
    };
    // Titles and ids run in parallel from the outermost place inwards. A path on an external
    // volume starts at that volume and has no whole-disk crumb, while ids are cleaned paths, as
    // "/var//log" ending in "/var/log" shows.
    const Case cases[] = {
        {"whole disk", "/home", "", {"Whole Disk"}, {"whole-disk"}},
        {"a folder in a home", "/home", "/home/me/Documents", {"Whole Disk", "home", "me", "Documents"},
            {"whole-disk", "/home", "/home/me", "/home/me/Documents"}},
        {"the home folder as a root", std::nullopt, "/home/me/Music", {"Whole Disk", "home/me", "Music"},
            {"whole-disk", "/home/me", "/home/me/Music"}},
        {"a volume", "/home", "/media/me/Disk/Photos", {"Disk", "Photos"}, {"/media/me/Disk", "/media/me/Disk/Photos"}},
        // Every top-level folder is measured from the whole disk, a sibling-prefix name too.
        {"a sibling-prefix name", "/home", "/var2/x", {"Whole Disk", "var2", "x"}, {"whole-disk", "/var2", "/var2/x"}},
        {"a top-level folder of the disk", "/home", "/opt/tool", {"Whole Disk", "opt", "tool"}, {"whole-disk", "/opt", "/opt/tool"}},
        {"doubled slashes", "/home", "/var//log", {"Whole Disk", "var", "log"}, {"whole-disk", "/var", "/var/log"}},
    };
    for (const Case &c : cases) {
        AnalyzeNavigation navigation {AnalyzeLocation::wholeDisk(), {}, {},
            configuration(c.users, "/home/me", {FileUrl::directory("/media/me/Disk")})};
        if (!c.location.empty())
            navigation.location = AnalyzeLocation::folder(FileUrl::directory(c.location));
        std::vector<std::string> titles;
        std::vector<std::string> ids;
        for (const AnalyzeBreadcrumb &crumb : navigation.breadcrumbs()) {
            titles.push_back(crumb.title);
            ids.push_back(crumb.id);
        }
        EXPECT_EQ(titles, c.titles) << c.name;
        EXPECT_EQ(ids, c.ids) << c.name;
    }
}

TEST(AnalyzeNavigationTest, HistoryKeepsTheNewestHundred)
{
    AnalyzeNavigation navigation {AnalyzeLocation::wholeDisk(), {}, {AnalyzeLocation::wholeDisk()},
        configuration("/home", "/home/me")};
    navigation.open(AnalyzeLocation::wholeDisk());
    EXPECT_TRUE(navigation.history.empty()) << "opening the current place changes nothing";
    EXPECT_EQ(navigation.future.size(), 1u);
    // Each open pushes the place being left. The 101 opens push the whole disk and then f0 to f99,
    // one more than the limit, so the whole disk drops off the front; f100 is the current location
    // and not in the history. Opening a new place also empties the future.
    for (int i = 0; i < 101; ++i)
        navigation.open(AnalyzeLocation::folder(FileUrl::directory("/home/me/f" + std::to_string(i))));
    ASSERT_EQ(navigation.history.size(), 100u);
    EXPECT_EQ(navigation.history.front(), AnalyzeLocation::folder(FileUrl::directory("/home/me/f0")));
    EXPECT_EQ(navigation.history.back(), AnalyzeLocation::folder(FileUrl::directory("/home/me/f99")));
    EXPECT_TRUE(navigation.future.empty());
}

} // namespace
} // namespace quarnvel::test
