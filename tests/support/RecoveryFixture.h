/*
 * Sets up a temporary home in which files can be put through a cleanup's steps: written in
 * Documents, renamed into the Trash, then entered in the recovery journal. trashedTogether does
 * this for a batch and hands back the journal's own entries, and trashed is its single-file form.
 * Paths in the journal are absolute, while exists takes one relative to the home.
 */
#pragma once

#include "foundation/RecoveryJournal.h"
#include "platform/TrashLocation.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {

// A home with its Trash and a journal of items that cleanups moved there from Documents.
struct RecoveryFixture {
    // The later members are initialised from home, and trash from location, so this declaration
    // order has to stay.
    TemporaryFolder home;
    TrashLocation location {home / ".local/share/Trash", ::getuid(), home / "no-mountinfo"};
    std::string trash = RecoveryJournal::trash(location);
    std::string journal = home / ".local/share/Quarnvel/Recovery.json";

    RecoveryFixture()
    {
        home.makeFolder(".local/share/Trash/files", 0700);
        home.makeFolder(".local/share/Trash/info", 0700);
        home.makeFolder("Documents");
    }

    // Moves Documents/<name> for each name into the Trash, below folder when one is given,
    // and records them as one cleanup of feature at now.
    std::vector<RecoveryEntry> trashedTogether(const std::vector<std::string> &names, const std::string &folder,
        const std::string &feature = "Clean", std::optional<std::int64_t> bytes = 1, Date now = systemNow())
    {
        namespace fs = std::filesystem;
        // With names a and b and folder F, one F.trashinfo is written and the files go to F/a and
        // F/b below trash; with an empty folder each name gets its own.
        std::vector<RecoveryMove> moves;
        for (const std::string &name : names) {
            home.writeFile("Documents/" + name, "contents of " + name);
            const std::string top = folder.empty() ? name : folder;
            if (!fs::exists(home / (".local/share/Trash/info/" + top + ".trashinfo")))
                home.writeFile(".local/share/Trash/info/" + top + ".trashinfo", "[Trash Info]\n");
            const std::string relative = folder.empty() ? name : folder + "/" + name;
            fs::create_directories(fs::path(trash + relative).parent_path());
            fs::rename(home / ("Documents/" + name), trash + relative);
            moves.push_back({home / ("Documents/" + name), trash + relative, bytes});
        }
        // One call with the whole batch, after the renames, makes the moves a single cleanup in
        // the journal.
        EXPECT_TRUE(RecoveryJournal::record(moves, feature, journal, trash, now));
        std::vector<RecoveryEntry> recorded;
        // Matching on the trashed path leaves out entries of earlier calls and returns the rest in
        // the order of names.
        for (const RecoveryMove &move : moves) {
            for (const RecoveryEntry &entry : RecoveryJournal::current(journal, trash)) {
                if (entry.trashed == move.trashed)
                    recorded.push_back(entry);
            }
        }
        EXPECT_EQ(recorded.size(), moves.size()) << "not every move was recorded";
        return recorded;
    }

    // Gives a default entry when nothing was recorded; the expectation in trashedTogether has then
    // already failed the test.
    RecoveryEntry trashed(const std::string &name, const std::string &folder = "Quarnvel-Clean-1")
    {
        const auto entries = trashedTogether({name}, folder);
        return entries.empty() ? RecoveryEntry {} : entries.front();
    }

    bool exists(const std::string &relative) const
    {
        // lstat does not follow links, so a dangling symlink counts as existing.
        struct stat info { };
        return ::lstat((home / relative).c_str(), &info) == 0;
    }
};

} // namespace quarnvel::test
