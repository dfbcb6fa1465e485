#include "CleanHomeFixture.h"
#include "clean/engine/CleanRemovalService.h"
#include "clean/engine/CleanTrashFolder.h"
#include "support/FileChecks.h"
#include "support/LongNames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

namespace fs = std::filesystem;
using Status = CleanRemovalStatus;
using Tree = std::map<std::string, std::string>;

const std::string prefix = "Quarnvel-Clean-";

class CleanTrashCaptureTest : public ::testing::Test, protected test::CleanHomeFixture {
protected:
    void SetUp() override
    {
        if (::getuid() == 0)
            GTEST_SKIP() << "the Trash takes only an ordinary user's own data";
        home.writeFile(app + "/folder/one", "1");
        home.writeFile(app + "/two", "22");
        home.writeFile(other + "/data", "333");
    }

    CleanRemovalPlan plan(const std::set<std::string> &relatives)
    {
        std::set<std::string> selected;
        for (const std::string &relative : relatives)
            selected.insert("appCachesAndLogs:" + home / relative);
        auto made = CleanRemovalService(configuration).makePlan(scan(), selected);
        EXPECT_TRUE(made) << made.error().message();
        return made ? *made : CleanRemovalPlan {};
    }

    CleanRemovalItemResult removeOne(CleanRemovalService &service, const std::string &relative)
    {
        auto result = service.remove(plan({relative}));
        EXPECT_TRUE(result) << result.error().message();
        if (!result || result->items.size() != 1)
            return {};
        return result->items.front();
    }

    std::vector<std::string> privateFolders() const
    {
        std::vector<std::string> names;
        std::error_code missing;
        for (const auto &entry : fs::directory_iterator(home / files, missing))
            names.push_back(entry.path().filename());
        std::ranges::sort(names);
        return names;
    }

    const std::string app = "Library/Caches/com.example.app";
    const std::string other = "Library/Caches/com.example.other";
    const std::string files = ".local/share/Trash/files";
    const Tree appTree {{"folder", "dir"}, {"folder/one", "file:1"}, {"two", "file:22"}};
};

TEST_F(CleanTrashCaptureTest, EachItemGoesIntoAPrivateFolderOfItsOwnThatTheDesktopLists)
{
    CleanRemovalService service(configuration);
    const CleanRemovalPlan reviewed = plan({app, other});
    auto result = service.remove(reviewed);
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->items.size(), 2u);
    // Recover is told these paths before anything moves.
    const std::vector<RecoveryMove> planned = cleanPlannedTrashMoves(reviewed, home / files + "/");
    ASSERT_EQ(planned.size(), 2u);
    for (std::size_t i = 0; i < planned.size(); ++i) {
        EXPECT_EQ(planned[i].original, result->items[i].path);
        EXPECT_EQ(planned[i].trashed, result->items[i].movedToTrash);
    }
    const std::vector<std::string> folders = privateFolders();
    ASSERT_EQ(folders.size(), 2u);
    for (const CleanRemovalItemResult &receipt : result->items) {
        EXPECT_EQ(receipt.status, Status::removed) << receipt.message;
        EXPECT_EQ(receipt.message, "Moved to Trash; empty Trash to free storage.");
        EXPECT_EQ(receipt.estimatedRemovedBytes, 0) << "nothing is freed until the Trash is emptied";
        ASSERT_TRUE(receipt.movedToTrash);
        const fs::path moved = *receipt.movedToTrash;
        EXPECT_EQ(moved.filename(), fs::path(receipt.path).filename());
        const std::string folder = moved.parent_path().filename();
        EXPECT_EQ(moved.parent_path().parent_path(), home / files);
        EXPECT_TRUE(folder.starts_with(prefix));
        EXPECT_TRUE(Uuid::fromString(folder.substr(prefix.size())));
        EXPECT_EQ(folder.substr(prefix.size()), Uuid::fromString(folder.substr(prefix.size()))->toString())
            << "upper-case text";
        EXPECT_EQ(test::permissions(moved.parent_path()), 0700u);
        EXPECT_FALSE(test::exists(receipt.path));
        const std::string info = home.readFile(".local/share/Trash/info/" + folder + ".trashinfo");
        EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + home.path() + "/Library/Caches/" + folder + "\n")) << info;
        EXPECT_NE(info.find("\nDeletionDate="), std::string::npos);
    }
    const fs::path movedApp = *result->items[0].movedToTrash;
    EXPECT_EQ(tree(fs::relative(movedApp, home.path())), appTree);
}

TEST_F(CleanTrashCaptureTest, RefusedBeforeAnythingMoves)
{
    struct Case {
        const char *name;
        std::function<void(CleanScanConfiguration &)> prepare;
        std::string relative;
        std::string message;
    };
    const Case cases[] = {
        {"a Trash others can read", [&](auto &) { home.makeFolder(files, 0750); }, app,
            "Trash must be privately owned before a cleanup destination is created."},
        {"a Trash others can write", [&](auto &) { home.makeFolder(files, 0770); }, app,
            "Other users can change your Trash folder, so nothing was moved into it. Make it writable by you alone, "
            "then try again."},
        {"a Trash replaced by a link",
            [&](auto &) {
                home.makeFolder("elsewhere/files", 0700);
                home.makeFolder(".local/share", 0700);
                home.makeSymlink(home / "elsewhere", ".local/share/Trash");
            },
            app,
            "Your Trash folder is a link or a file instead of a folder, so nothing was moved into it. Put a folder in "
            "its place, then try again."},
        // The home Trash is protected before review; one injected elsewhere is caught here.
        {"an item inside the Trash",
            [&](CleanScanConfiguration &c) {
                home.writeFile("Bin/files/old/data", "x");
                c.trashFolder = home / "Bin";
                c.roots.emplace_back().url = home / "Bin/files/old";
            },
            "Bin/files/old", "Trash cleanup requires reviewed current-user data outside Trash."},
        {"a Trash that cannot be created", [&](auto &) { home.makeFolder(".local/share", 0500); }, app,
            "Quarnvel has no permission to move items to the Trash."},
    };
    std::error_code ignored;
    for (const Case &c : cases) {
        fs::remove_all(home / ".local");
        CleanScanConfiguration changed = configuration;
        c.prepare(changed);
        std::swap(changed, configuration);
        const CleanRemovalPlan reviewed = plan({c.relative});
        std::swap(changed, configuration);
        CleanRemovalService service(changed);
        auto result = service.remove(reviewed);
        ASSERT_TRUE(result) << c.name;
        ASSERT_EQ(result->items.size(), 1u) << c.name;
        EXPECT_EQ(result->items[0].status, Status::skipped) << c.name;
        EXPECT_EQ(result->items[0].message, c.message) << c.name;
        EXPECT_FALSE(result->items[0].movedToTrash) << c.name;
        EXPECT_TRUE(test::exists(home / c.relative)) << c.name;
        fs::permissions(home / ".local/share", fs::perms::owner_all, ignored);
        if (c.relative == app) {
            EXPECT_TRUE(privateFolders().empty()) << c.name << ": nothing created";
        }
    }
}

TEST_F(CleanTrashCaptureTest, CaptureThatCannotBeVerifiedIsMovedBackAndNothingIsLost)
{
    CleanRemovalService service(configuration);
    service.setStepHook([&](CleanRemovalStep step, const std::string &) {
        if (step != CleanRemovalStep::afterCapture)
            return;
        const std::vector<std::string> folders = privateFolders();
        ASSERT_EQ(folders.size(), 1u);
        // Something wrote to the item while it moved.
        std::ofstream(home / (files + "/" + folders[0] + "/com.example.app/two"), std::ios::app) << "late";
    });
    const CleanRemovalItemResult receipt = removeOne(service, app);
    EXPECT_EQ(receipt.status, Status::skipped);
    EXPECT_EQ(receipt.message, "Captured Trash contents differ from the reviewed manifest.");
    EXPECT_FALSE(receipt.movedToTrash);
    Tree back = appTree;
    back["two"] = "file:22late";
    EXPECT_EQ(tree(app), back) << "put back where it was, with what was written";
    EXPECT_TRUE(privateFolders().empty());
    EXPECT_TRUE(fs::is_empty(home / ".local/share/Trash/info")) << "the desktop's listing goes with the folder";
}

TEST_F(CleanTrashCaptureTest, CaptureThatCannotBePutBackStaysInTheTrash)
{
    struct Case {
        const char *name;
        std::function<void(const std::string &folder)> change;
        std::string message;
        bool locationKept;
    };
    const Case cases[] = {
        {"a replacement at the original name", [&](const std::string &) { home.makeFolder(app); },
            "A replacement appeared at the source; the captured item was preserved in Trash. The captured item "
            "remains in Trash.",
            true},
        {"the Trash replaced",
            [&](const std::string &) {
                fs::rename(home / files, home / ".local/share/Trash/files-aside");
                home.makeFolder(files, 0700);
            },
            "The private Trash namespace changed or is not owned exclusively by this user. Some entries were already "
            "removed; no rollback is available.",
            false},
        {"the private folder replaced",
            [&](const std::string &folder) {
                fs::rename(home / (files + "/" + folder), home / ".local/share/Trash/aside");
                home.makeFolder(files + "/" + folder, 0700);
            },
            "The private Trash namespace changed or is not owned exclusively by this user. Some entries were already "
            "removed; no rollback is available.",
            false},
    };
    for (const Case &c : cases) {
        fs::remove_all(home / ".local");
        fs::remove_all(home / app);
        home.writeFile(app + "/folder/one", "1");
        home.writeFile(app + "/two", "22");
        CleanRemovalService service(configuration);
        std::string captured;
        service.setStepHook([&](CleanRemovalStep step, const std::string &) {
            if (step != CleanRemovalStep::afterCapture)
                return;
            captured = privateFolders().front();
            c.change(captured);
        });
        const CleanRemovalItemResult receipt = removeOne(service, app);
        EXPECT_EQ(receipt.status, Status::failed) << c.name;
        EXPECT_EQ(receipt.message, c.message) << c.name;
        EXPECT_EQ(receipt.movedToTrash.has_value(), c.locationKept) << c.name;
        // Nothing is lost: the item is whole wherever it ended up.
        const std::string where = c.locationKept ? files + "/" + captured + "/com.example.app"
            : std::string(c.name) == "the Trash replaced"
            ? ".local/share/Trash/files-aside/" + captured + "/com.example.app"
            : ".local/share/Trash/aside/com.example.app";
        EXPECT_EQ(tree(where), appTree) << c.name;
    }
}

// An item keeps its name, however long, inside its private folder: only the folder's name
// meets the Trash's limit.
TEST_F(CleanTrashCaptureTest, AnItemWithALongNameKeepsItInItsPrivateFolder)
{
    for (const test::LongName &c : test::longNames()) {
        SCOPED_TRACE(c.label);
        const std::string relative = "Library/Caches/" + c.name;
        home.writeFile(relative + "/data", "1");
        CleanRemovalService service(configuration);
        const CleanRemovalItemResult receipt = removeOne(service, relative);
        EXPECT_EQ(receipt.status, Status::removed) << receipt.message;
        ASSERT_TRUE(receipt.movedToTrash);
        EXPECT_EQ(fs::path(*receipt.movedToTrash).filename(), c.name);
        EXPECT_EQ(home.readFile(fs::relative(*receipt.movedToTrash, home.path()).string() + "/data"), "1");
        EXPECT_FALSE(test::exists(home / relative));
    }
}

} // namespace
} // namespace quarnvel
