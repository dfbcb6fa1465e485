/*
 * Exercises the rules that decide which startup plists may be listed and changed: label syntax,
 * protected jobs, the account, the parent folders and the reading of the plist itself. The label
 * and protection tests are tables of plain strings, while the others build a throwaway home with
 * StartupFixture and point the calls at its LaunchAgents folder. Refusals are mostly compared by
 * message, so that a plist turned away for the wrong reason fails too. The last test swaps a file
 * in the middle of a read to show that a snapshot cannot mix two files.
 */
#include "apps/startup/AppsStartupFS.h"
#include "StartupFixture.h"
#include "foundation/Sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// Expected when the path alone rules a plist out: wrong suffix, hidden name, subfolder or a
// spelling such as "./good.plist".
const std::string outside = "The startup plist is outside an approved direct-child root.";
// Expected when the path is acceptable but the file's own attributes are not: a symbolic or second
// hard link, group write permission, or another owner than the root names.
const std::string linkedOrForeign
    = "The startup plist is linked, nonregular, writable by another account, or has an unexpected owner.";

// Folds success and failure into one string, so a table can hold "ok" beside the error texts and
// compare them in the same way.
std::string errorOf(const AppsResult<AppsStartupFS::Plist> &result)
{
    return result ? std::string("ok") : result.error().message();
}

TEST(AppsStartupFSTest, LabelsFollowTheLabelPattern)
{
    struct Case {
        std::string label;
        bool valid;
    };
    // A dot needs something after it, so "single." fails where "com.example." passes, and doubled
    // dots are allowed. Letters are ASCII only, which rules out the two bytes of an accented e.
    // The last two rows sit on either side of the length limit: 1 + 508 + 3 = 512 bytes pass, and
    // one more is refused.
    const Case cases[] = {
        {"com.example.agent", true},
        {"a.b", true},
        {"com..example", true},
        {"0day.tool_x-y", true},
        {"single", false},
        {".com.example", false},
        {"-com.example", false},
        {"com.example ", false},
        {"com.example.", true},
        {"single.", false},
        {"com example.x", false},
        {"com.ex\xc3\xa9mple", false},
        {"", false},
        {"a" + std::string(509, 'b') + ".cd", false}, // 513 bytes
        {"a" + std::string(508, 'b') + ".cd", true},  // 512 bytes
    };
    // The label is cut to 40 bytes in the failure text, and its size is added because the two long
    // labels look alike once cut.
    for (const Case &c : cases)
        EXPECT_EQ(AppsStartupFS::validLabel(c.label), c.valid) << c.label.substr(0, 40) << " (" << c.label.size() << ")";
}

TEST(AppsStartupFSTest, ProtectionNamesTheFirstReasonThatApplies)
{
    struct Case {
        std::string path;
        std::string label;
        std::optional<std::string> reason;
    };
    // Label comparison ignores case, but the system folder does not: "/system" is no match for
    // "/System". A vendor word has to start where no ASCII letter precedes it, so "xmdm" is free
    // while "mdm" after a dot or after a non-ASCII byte counts. It may run on, as in "MDMAgent".
    // An empty path leaves the label to decide alone.
    const Case cases[] = {
        {"", "COM.Apple.Finder", "Part of the system"},
        {"/System/Library/LaunchDaemons/x.plist", "org.example.x", "Part of the system"},
        {"/system/x.plist", "org.example.x", std::nullopt},
        {"/Users/u/bin/quarnvel-optimize/x.plist", "org.example.x", "Used by Quarnvel"},
        {"", "com.quarnvel.app.helper", "Used by Quarnvel"},
        {"", "com.vendor.mdm.agent", "Security or device software"},
        {"", "com.vendor.xmdm", std::nullopt},
        {"", "com.bitdefender.agent", "Security or device software"},
        {"", "com.vendor.xdefender", std::nullopt},
        {"", "com.vendor.\xc3\xa9mdm", "Security or device software"},
        {"", "MDMAgent.example", "Security or device software"},
        {"/Library/LaunchAgents/com.obdev.littlesnitch.plist", "at.obdev.x", "Security or device software"},
        {"", "com.example.updater", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppsStartupFS::protection(c.path, c.label), c.reason) << c.path << " " << c.label;
}

// Vendor words count in the job's own names: its file's, its label and its program's, never in
// the folders they lie in, as a home named after a person or a lab.
TEST(AppsStartupFSTest, VendorWordsCountOnlyInTheJobsOwnNames)
{
    struct Case {
        std::string path;
        std::string label;
        std::string program;
        std::optional<std::string> reason;
    };
    const std::string security = "Security or device software";
    // The first rows put a vendor word at the start of a folder name, where a search over the
    // whole path would find it: "surgeon" begins with "surge". The later rows move such words into
    // the plist's file name, the label or the program's last component, where they count.
    // "nosurge" shows that the word must still begin at a boundary.
    const Case cases[] = {
        {"/tmp/f/surgeon/Library/LaunchAgents/com.example.notes.plist", "com.example.notes", "/tmp/f/surgeon/bin/notes",
            std::nullopt},
        {"/tmp/f/mdm-lab/Library/LaunchAgents/com.example.notes.plist", "com.example.notes", "/tmp/f/mdm-lab/bin/notes",
            std::nullopt},
        {"/home/jamf/Library/LaunchAgents/x.plist", "org.example.x", "", std::nullopt},
        {"/tmp/f/surgeon/Library/LaunchAgents/com.jamfsoftware.task.1.plist", "com.jamfsoftware.task.1", "", security},
        {"/tmp/f/home/Library/LaunchAgents/com.nssurge.surge-mac.plist", "com.example.x", "", security},
        {"", "com.example.helper", "/Applications/Tailscale.app/Contents/MacOS/Tailscale", security},
        {"", "com.example.helper", "/opt/tailscale/bin/helper", std::nullopt},
        {"", "com.west2online.ClashX.ProxyConfigHelper", "", security},
        {"", "com.example.nosurge", "", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppsStartupFS::protection(c.path, c.label, c.program), c.reason)
            << c.path << " " << c.label << " " << c.program;
}

TEST(AppsStartupFSTest, TheAccountCheckAdmitsOnlyTheInvokingAccount)
{
    // The first expectation needs the current account to be accepted, and uid 0 is refused, so the
    // test cannot hold for root.
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    StartupFixture fixture;
    AppsStartupConfiguration configuration = fixture.startupConfiguration();
    EXPECT_TRUE(AppsStartupFS::validateContext(configuration));

    // Each variation starts from a fresh copy of an accepted configuration, so the changed field
    // is the sole cause of the refusal.
    AppsStartupConfiguration other = configuration;
    other.uid = ::getuid() + 1;
    EXPECT_EQ(AppsStartupFS::validateContext(other).error().message(),
        "Startup management requires the invoking unprivileged user account.");
    other.uid = 0;
    EXPECT_FALSE(AppsStartupFS::validateContext(other));

    // The production configuration passes untouched, then fails once its home points into the
    // fixture, since it is tied to the account's real home.
    AppsStartupConfiguration production = AppsStartupConfiguration::production();
    EXPECT_TRUE(AppsStartupFS::validateContext(production));
    production.home = fixture.home();
    EXPECT_EQ(AppsStartupFS::validateContext(production).error().message(),
        "Startup management is restricted to the current user's actual home.");

    // Moving the root down to the home folder leaves a last path component of "home", which
    // carries no UUID, although the folder exists and belongs to the account.
    AppsStartupConfiguration forged = configuration;
    forged.fixtureRoot = fixture.home();
    EXPECT_EQ(AppsStartupFS::validateContext(forged).error().message(), "The fixture namespace needs its own UUID.");
}

// The chain covers folders only: a.plist is not written here, and its parent is still the last
// entry.
TEST(AppsStartupFSTest, AncestorsRunFromRootToTheParent)
{
    StartupFixture fixture;
    const auto chain = AppsStartupFS::ancestors(fixture.agents() + "/a.plist");
    ASSERT_TRUE(chain) << chain.error().message();
    // Stops the test before the index below, where size() - 2 on a shorter chain would wrap around
    // to a huge unsigned number.
    ASSERT_GE(chain->size(), 3u);
    EXPECT_EQ(chain->front().path, "/");
    EXPECT_EQ(chain->back().path, fixture.agents());
    EXPECT_EQ((*chain)[chain->size() - 2].path, fixture.home() + "/Library");

    // The link leads to a real folder, so the refusal comes from the link and not from a missing
    // target. A missing folder gives the same message.
    fixture.makeFolder("elsewhere");
    fixture.makeSymlink(fixture / "elsewhere", "home/linked");
    EXPECT_EQ(AppsStartupFS::ancestors(fixture.home() + "/linked/a.plist").error().message(),
        "A startup parent directory is missing or linked.");
    EXPECT_EQ(AppsStartupFS::ancestors(fixture.home() + "/missing/a.plist").error().message(),
        "A startup parent directory is missing or linked.");
}

TEST(AppsStartupFSTest, ReadPlistAdmitsOnlyPlainOwnedDirectChildren)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    StartupFixture fixture;
    const AppsStartupConfiguration configuration = fixture.startupConfiguration();
    // One dictionary serves nearly all the files, so the rows differ by name, mode, links or root
    // and not by content.
    const PlistValue::Dictionary keys {{"Label", "com.example.agent"}};
    fixture.writeAgent("good.plist", keys);
    fixture.writeAgent("Upper.PLIST", keys);
    fixture.writeAgent(".hidden.plist", keys);
    fixture.writeAgent("shared.plist", keys, 0664);
    fixture.writeAgent("linked.plist", keys);
    // Raises the link count of linked.plist to two. The second name lies outside the agents
    // folder, so a listing of that folder would not reveal it. Without the link the file would be
    // acceptable, hence the assertion.
    ASSERT_EQ(::link((fixture.agents() + "/linked.plist").c_str(), (fixture / "second-link").c_str()), 0);
    fixture.makeSymlink(fixture.agents() + "/good.plist", "home/Library/LaunchAgents/symlink.plist");
    fixture.makeFolder("home/Library/LaunchAgents/sub");
    fixture.writeFile("home/Library/LaunchAgents/sub/deep.plist", serializePropertyList(PlistValue(keys), PropertyListFormat::xml));

    // The same folder, but expected to belong to root. The files belong to the test's account, so
    // even good.plist is refused under it.
    AppsStartupRoot systemRoot = fixture.agentRoot();
    systemRoot.ownerUID = 0;

    struct Case {
        std::string name;
        AppsStartupRoot root;
        std::string error;
    };
    const Case cases[] = {
        {"good.plist", fixture.agentRoot(), "ok"},
        {"Upper.PLIST", fixture.agentRoot(), outside},
        {".hidden.plist", fixture.agentRoot(), outside},
        {"sub/deep.plist", fixture.agentRoot(), outside},
        {"./good.plist", fixture.agentRoot(), outside},
        {"shared.plist", fixture.agentRoot(), linkedOrForeign},
        {"linked.plist", fixture.agentRoot(), linkedOrForeign},
        {"symlink.plist", fixture.agentRoot(), linkedOrForeign},
        {"good.plist", systemRoot, linkedOrForeign},
    };
    for (const Case &c : cases)
        EXPECT_EQ(errorOf(AppsStartupFS::readPlist(fixture.agents() + "/" + c.name, c.root, configuration)), c.error)
            << c.name;
    // A missing file is reported as a filesystem error with its errno, which lets callers tell it
    // from a plist that was refused by rule.
    const auto missing = AppsStartupFS::readPlist(fixture.agents() + "/missing.plist", fixture.agentRoot(), configuration);
    EXPECT_EQ(missing.error(), AppsError::filesystem("Cannot inspect startup plist.", ENOENT));
}

TEST(AppsStartupFSTest, ReadPlistTakesLabelProgramAndDisabled)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    StartupFixture fixture;
    const AppsStartupConfiguration configuration = fixture.startupConfiguration();
    struct Case {
        PlistValue::Dictionary keys;
        std::string label;
        std::optional<std::string> program;
        bool disabled;
    };
    // An empty or non-string Label falls back to the file name without its suffix, here "job".
    // Program differs: an empty string is kept, and only a wrong type gives way to the first of
    // ProgramArguments. One non-string argument spoils the whole array, so {"/bin/c", 1} yields no
    // program. The string "true" does not count as Disabled.
    const Case cases[] = {
        {{{"Label", "com.example.a"}, {"Program", "/usr/bin/a"}, {"Disabled", true}}, "com.example.a", "/usr/bin/a", true},
        {{{"Label", ""}, {"Program", ""}}, "job", "", false},
        {{{"Label", 7}, {"Program", 3}, {"ProgramArguments", PlistValue::Array {"/bin/b", "-x"}}}, "job", "/bin/b", false},
        {{{"ProgramArguments", PlistValue::Array {}}}, "job", std::nullopt, false},
        {{{"ProgramArguments", PlistValue::Array {"/bin/c", 1}}}, "job", std::nullopt, false},
        {{{"Disabled", "true"}}, "job", std::nullopt, false},
    };
    for (const Case &c : cases) {
        fixture.writeAgent("job.plist", c.keys);
        const auto plist = AppsStartupFS::readPlist(fixture.agents() + "/job.plist", fixture.agentRoot(), configuration);
        ASSERT_TRUE(plist) << plist.error().message();
        EXPECT_EQ(plist->label, c.label);
        EXPECT_EQ(plist->program, c.program);
        EXPECT_EQ(plist->disabled, c.disabled);
    }

    // The digest and size must describe the bytes on disk, not a re-serialized form, so the file
    // is written from a string kept here and compared with it. The binary format also shows that
    // reading is not limited to XML.
    const std::string bytes = serializePropertyList(PlistValue(PlistValue::Dictionary {{"Label", "com.x.y"}}), PropertyListFormat::binary);
    fixture.writeFile("home/Library/LaunchAgents/job.plist", bytes);
    const auto plist = AppsStartupFS::readPlist(fixture.agents() + "/job.plist", fixture.agentRoot(), configuration);
    ASSERT_TRUE(plist);
    EXPECT_EQ(plist->snapshot.sha256, sha256Hex(bytes));
    EXPECT_EQ(plist->snapshot.file.logicalBytes, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(plist->snapshot.ancestors.back().path, fixture.agents());

    // The first entry parses but has an array at the top, so it gets its own message. The rest,
    // including an empty file and a bare binary header, fail in the parser.
    const struct {
        std::string bytes;
        std::string error;
    } malformed[] = {
        {"<plist><array/></plist>", "The startup plist is not a dictionary."},
        {"not a property list", "The startup plist could not be parsed."},
        {"", "The startup plist could not be parsed."},
        {"bplist00\xff\xff", "The startup plist could not be parsed."},
    };
    for (const auto &m : malformed) {
        fixture.writeFile("home/Library/LaunchAgents/job.plist", m.bytes);
        EXPECT_EQ(errorOf(AppsStartupFS::readPlist(fixture.agents() + "/job.plist", fixture.agentRoot(), configuration)),
            m.error);
    }
    // Four bytes is less than any serialized dictionary, so the size limit alone makes this
    // otherwise good plist fail.
    AppsStartupConfiguration small = configuration;
    small.maximumMetadataBytes = 4;
    fixture.writeAgent("job.plist", {{"Label", "com.x.y"}});
    EXPECT_FALSE(AppsStartupFS::readPlist(fixture.agents() + "/job.plist", fixture.agentRoot(), small));
}

TEST(AppsStartupFSTest, APlistReplacedDuringTheReadIsRefused)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    StartupFixture fixture;
    fixture.writeAgent("job.plist", {{"Label", "com.example.job"}});
    fixture.writeAgent("other.plist", {{"Label", "com.example.other"}});
    const std::string path = fixture.agents() + "/job.plist";
    // Records that the callback ran and the rename worked, so a failure below can be told from a
    // swap that did not happen.
    bool replaced = false;
    // The callback runs inside readPlist and puts another file at the same path. Both files are
    // valid plists with the right owner, so only a check that the file is still the same one can
    // refuse the result.
    const auto result = AppsStartupFS::readPlist(path, fixture.agentRoot(), fixture.startupConfiguration(),
        [&] { replaced = std::rename((fixture.agents() + "/other.plist").c_str(), path.c_str()) == 0; });
    EXPECT_TRUE(replaced);
    EXPECT_EQ(errorOf(result), "The startup plist changed during inventory.");
}

} // namespace
} // namespace quarnvel::test
