/*
 * Runs the production removal of two finders against one temporary Trash and checks that the
 * recovery journal still matches each trashed file to its original place. Each pass plans 20
 * removals, then lets a foreign file and a second process disturb the Trash before those moves
 * run. planRecovery fixes the names, moveRecorded announces and moves the files, and
 * RecoveryJournal then lists the entries and puts them back. Both removals write to the same
 * journal, so what the killed process recorded has to be listed beside the surviving process's
 * entries.
 */
#include "finders/controller/DuplicatesDependencies.h"
#include "finders/controller/OldFilesDependencies.h"
#include "finders/controller/RemovalRecords.h"

#include "finders/engine/ListedFile.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/RecoveryRecorder.h"
#include "foundation/SupportFolder.h"
#include "platform/HomeLayout.h"
#include "platform/TrashLocation.h"
#include "support/TemporaryFolder.h"
#include "support/TwoProcesses.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <set>
#include <unistd.h>

namespace quarnvel {
namespace {

// A finder's removal as the application wires it: its plan and its mover.
struct Wiring {
    TrashPlan plan;
    std::function<DuplicateRemoval::TrashResult(
        const DuplicateFile &, const DuplicateRemoval::Announce &, const std::string &planned)>
        move;
    // Joined directly to a file name below, as in trashPrefix + "zz.bin", so it has to end with
    // the separator.
    std::string trashPrefix;
};

// The lambda holds its own copy of trash, because the dependencies object is a local that is gone
// once the Wiring is returned.
Wiring duplicates(const HomeLayout &layout)
{
    const DuplicatesDependencies dependencies = DuplicatesDependencies::production(layout);
    return {dependencies.plan,
        [trash = dependencies.trash](
            const DuplicateFile &file, const DuplicateRemoval::Announce &announce, const std::string &planned) {
            return trash(file, announce, planned, {});
        },
        dependencies.trashPrefix()};
}

// Gives Old Files the same signature as duplicates(), so one test body can drive both finders.
Wiring oldFiles(const HomeLayout &layout)
{
    const OldFilesDependencies dependencies = OldFilesDependencies::production(layout);
    return {dependencies.plan,
        [trash = dependencies.trash](
            const DuplicateFile &file, const DuplicateRemoval::Announce &announce, const std::string &planned) {
            // The mover takes an OldFile, so the plain file is wrapped in one whose other members
            // keep their defaults.
            OldFile item;
            item.file = file;
            return trash(item, announce, planned, {});
        },
        dependencies.trashPrefix()};
}

// Moves the planned files of recovery's batch, each from its planned path on; between(file,
// name) runs right after each announcement, before the name is claimed.
void moveRecorded(RecoveryRecorder &recovery, const Wiring &wiring, const std::vector<DuplicateFile> &files,
    const std::map<std::string, std::string> &planned,
    const std::function<void(const DuplicateFile &, const std::string &)> &between)
{
    // The move's result is discarded, since the test judges by the journal and the files on disk.
    // planned.at() throws if a file has no planned name, so planned must cover all of files.
    for (const DuplicateFile &file : files) {
        (void)recordedMove(recovery, file, [&](const DuplicateRemoval::Announce &announce) {
            return wiring.move(
                file,
                [&](const std::string &original, const std::string &trashed) {
                    // announce runs first and its answer is kept, so when between() takes the name
                    // or kills the process, the announcement has already been made. The mover
                    // still receives that answer unchanged.
                    auto told = announce(original, trashed);
                    between(file, trashed);
                    return told;
                },
                planned.at(file.path));
        });
    }
}

// Another Trash client takes planned names (one before the first move, one between a move's
// announcement and its claim), and a second removal in another process, killed part way,
// writes into the same Trash first: every entry Recover lists is its own file, and Put Back
// returns each file to its own place.
TEST(RemovalRecords, ATrashSharedWithOtherClientsKeepsEveryItemWithItsOwnPlace)
{
    const std::pair<const char *, Wiring (*)(const HomeLayout &)> cases[] = {
        {"Duplicates", &duplicates},
        {"Old Files", &oldFiles},
    };
    for (const auto &[feature, wire] : cases) {
        SCOPED_TRACE(feature);
        test::TemporaryFolder home;
        const HomeLayout layout = HomeLayout::forHome(home.path(), ::getuid());
        home.makeFolder(".local/share/Trash/files", 0700);
        home.makeFolder(".local/share/Trash/info", 0700);
        const Wiring wiring = wire(layout);
        const std::string journal = SupportFolder::recoveryJournal(layout);
        std::map<std::string, std::string> contents; // by original
        // Each file is named zz.bin, so all 26 compete for the same name in the Trash. Its text is
        // its own relative path, such as "a/3/zz.bin", so contents delivered to the wrong place
        // show up in a comparison.
        const auto filesIn = [&](const std::string &folder, int count) {
            std::vector<DuplicateFile> files;
            for (int i = 0; i < count; ++i) {
                const std::string relative = folder + "/" + std::to_string(i) + "/zz.bin";
                home.writeFile(relative, relative);
                contents[home / relative] = relative;
                files.push_back(test::listed(home / relative));
            }
            return files;
        };
        // Plays the other Trash client by writing both halves of an item, the .trashinfo record
        // and the file, under the name at the end of the given path.
        const auto standIn = [&](const std::string &trashed) {
            const std::string name = trashed.substr(trashed.rfind('/') + 1);
            home.writeFile(".local/share/Trash/info/" + name + ".trashinfo",
                "[Trash Info]\nPath=/elsewhere/zz.bin\nDeletionDate=2026-01-01T00:00:00\n");
            home.writeFile(".local/share/Trash/files/" + name, "stand-in");
        };
        const std::vector<DuplicateFile> ours = filesIn("a", 20);
        const std::vector<DuplicateFile> theirs = filesIn("b", 6);

        RecoveryRecorder recovery(feature, journal, wiring.trashPrefix);
        const auto ourPlan = planRecovery(recovery, ours, wiring.plan);
        ASSERT_TRUE(ourPlan) << ourPlan.error();
        ASSERT_EQ(ourPlan->size(), ours.size());
        standIn(wiring.trashPrefix + "zz.bin");
        // The child moves theirs[0] to theirs[3], announces theirs[4] and dies, leaving theirs[5]
        // untouched. SIGKILL cannot be caught, so neither finish() nor a destructor runs in it. A
        // failed plan returns before the signal is raised.
        ASSERT_TRUE(test::killedIn([&] {
            RecoveryRecorder other(feature, journal, wiring.trashPrefix);
            const auto theirPlan = planRecovery(other, theirs, wiring.plan);
            if (!theirPlan)
                return;
            moveRecorded(other, wiring, theirs, *theirPlan, [&](const DuplicateFile &file, const std::string &) {
                if (file.path == theirs[4].path)
                    ::raise(SIGKILL); // announced, never claimed
            });
        }));
        std::string takenMeanwhile;
        moveRecorded(recovery, wiring, ours, *ourPlan, [&](const DuplicateFile &file, const std::string &trashed) {
            if (file.path == ours[10].path && takenMeanwhile.empty()) {
                takenMeanwhile = trashed;
                standIn(trashed);
            }
        });
        recovery.finish();

        const std::vector<RecoveryEntry> listed = RecoveryJournal::current(journal, wiring.trashPrefix);
        std::set<std::string> originals;
        for (const RecoveryEntry &entry : listed) {
            originals.insert(entry.original);
            // readFile takes paths relative to the home, so the home's length plus one for the
            // slash is cut off.
            EXPECT_EQ(home.readFile(entry.trashed.substr(home.path().size() + 1)), contents[entry.original])
                << entry.original << " listed as " << entry.trashed;
        }
        // Exactly 24 files should be listed, our 20 and the four the child completed. theirs[4]
        // was announced but not moved, so an entry for it would make the sets differ.
        std::set<std::string> moved;
        for (const DuplicateFile &file : ours)
            moved.insert(file.path);
        for (int i = 0; i < 4; ++i)
            moved.insert(theirs[i].path);
        EXPECT_EQ(originals, moved);
        // The set hides repeats, so comparing the sizes also catches an original that is listed
        // twice.
        EXPECT_EQ(listed.size(), moved.size());

        const TrashLocation location = TrashLocation::production(layout);
        for (const RecoveryEntry &entry : listed) {
            const auto back = RecoveryJournal::putBack(entry, journal, location);
            EXPECT_TRUE(back) << entry.original << ": " << (back ? "" : message(back.error()));
        }
        // Covers all 26 files, including the two of the child's that stayed in place, so Put Back
        // must not have disturbed those either.
        for (const auto &[original, text] : contents)
            EXPECT_EQ(home.readFile(original.substr(home.path().size() + 1)), text) << original;
        EXPECT_EQ(home.readFile(".local/share/Trash/files/zz.bin"), "stand-in");
        EXPECT_EQ(home.readFile(takenMeanwhile.substr(home.path().size() + 1)), "stand-in");
    }
}

} // namespace
} // namespace quarnvel
