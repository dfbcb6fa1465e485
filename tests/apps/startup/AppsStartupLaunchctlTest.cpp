#include "apps/startup/AppsStartupLaunchctl.h"

#include "StartupTool.h"
#include "apps/startup/AppsStartup.h"
#include "apps/startup/AppsStartupLaunchctlState.h"
#include "foundation/ChildProcessRunner.h"
#include "foundation/Uuid.h"
#include "platform/PropertyList.h"
#include "support/TemporaryFolder.h"
#include "support/TwoProcesses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <unistd.h>

namespace quarnvel::test {
namespace {

using Output = AppsStartupLaunchctl::Output;

// Disabled is written only when true, so an ordinary agent has no such key at all.
std::string plist(const std::string &label, bool disabled = false)
{
    PlistValue::Dictionary keys {{"Label", label}, {"Program", "/usr/bin/true"}};
    if (disabled)
        keys.emplace("Disabled", true);
    return serializePropertyList(PlistValue(keys), PropertyListFormat::xml);
}

// Gives each test its own state and agents folders, so overrides and jobs do not leak from one
// test to another. Members are public because some tests plant files or alter a copy of the
// environment.
class LaunchctlFixture {
public:
    LaunchctlFixture()
    {
        // A fixed uid makes "gui/501" the caller's own domain whichever account runs the tests,
        // and "gui/502" a foreign one.
        m_environment.uid = 501;
        m_environment.userStateFolder = m_folder / "state/user";
        m_environment.systemStateFolder = m_folder / "state/system";
        m_folder.makeFolder("agents");
    }

    [[nodiscard]] Output run(std::vector<std::string> arguments) const
    {
        return AppsStartupLaunchctl::run(arguments, m_environment);
    }
    // Writes an agent whose file name is its label and returns the full path, which bootstrap and
    // bootout take. A label too long for a file name needs a file written by hand.
    [[nodiscard]] std::string agent(const std::string &label, bool disabled = false) const
    {
        m_folder.writeFile("agents/" + label + ".plist", plist(label, disabled));
        return m_folder / ("agents/" + label + ".plist");
    }
    // Reads the state file directly instead of asking the tool. The result is empty both when no
    // file exists and when decoding refuses it, so a test that expects nothing written relies on
    // the former.
    [[nodiscard]] std::optional<AppsStartupLaunchctlState> state(const std::string &domain = "user") const
    {
        std::error_code error;
        if (!std::filesystem::exists(m_folder / ("state/" + domain + "/state.json"), error))
            return std::nullopt;
        return AppsStartupLaunchctlState::decode(m_folder.readFile("state/" + domain + "/state.json"));
    }

    TemporaryFolder m_folder;
    AppsStartupLaunchctl::Environment m_environment;
};

TEST(AppsStartupLaunchctlTest, AnswersEachLineInTheFormatTheReadersParse)
{
    LaunchctlFixture f;
    EXPECT_EQ(f.run({"print-disabled", "gui/501"}), (Output {0, "disabled services = {\n}\n", ""}));
    EXPECT_FALSE(f.state()) << "a read writes nothing";

    const std::string a = f.agent("com.example.a");
    // An override needs no loaded job and no plist: com.example.b has neither.
    EXPECT_EQ(f.run({"disable", "gui/501/com.example.b"}), Output {});
    EXPECT_EQ(f.run({"enable", "gui/501/com.example.a"}), Output {});
    EXPECT_EQ(f.run({"bootstrap", "gui/501", a}), Output {});
    // The listing is sorted by label, not by time: b was recorded first but comes second.
    const Output listing = f.run({"print-disabled", "gui/501"});
    EXPECT_EQ(listing,
        (Output {
            0, "disabled services = {\n\t\"com.example.a\" => enabled\n\t\"com.example.b\" => disabled\n}\n", ""}));
    // The map's value means disabled, so "enabled" reads as false.
    EXPECT_EQ(AppsStartup::verifiedDisabled(listing.standardOutput),
        (std::map<std::string, bool> {{"com.example.a", false}, {"com.example.b", true}}));

    const Output printed = f.run({"print", "gui/501/com.example.a"});
    EXPECT_EQ(printed,
        (Output {0,
            "gui/501/com.example.a = {\n\tactive count = 0\n\tpath = " + a
                + "\n\ttype = LaunchAgent\n\tstate = not running\n\tlast exit code = (never exited)\n}\n",
            ""}));
    // A job that has not run prints no pid line, and "(never exited)" is not a number, so both
    // fields must come back empty rather than as zero.
    EXPECT_FALSE(AppsStartup::integerField("pid", printed.standardOutput));
    EXPECT_FALSE(AppsStartup::integerField("last exit code", printed.standardOutput));

    // Loading a loaded job gives 37 and changes nothing, since the bootout after it still
    // succeeds. The second bootout finds no job and gives 3.
    EXPECT_EQ(f.run({"bootstrap", "gui/501", a}).exitCode, 37);
    EXPECT_EQ(f.run({"bootout", "gui/501", a}), Output {});
    EXPECT_EQ(f.run({"bootout", "gui/501", a}), (Output {3, "", "Boot-out failed: 3: No such process\n"}));
}

TEST(AppsStartupLaunchctlTest, OverridesOutliveBootoutAndRefuseABootstrap)
{
    LaunchctlFixture f;
    const std::string a = f.agent("com.example.a");
    ASSERT_EQ(f.run({"bootstrap", "gui/501", a}).exitCode, 0);
    // Disabling a loaded job does not unload it, which is why the bootout that follows still
    // succeeds.
    ASSERT_EQ(f.run({"disable", "gui/501/com.example.a"}).exitCode, 0);
    ASSERT_EQ(f.run({"bootout", "gui/501", a}).exitCode, 0);
    // Bootout removes the job but leaves the override, and that override then blocks the next
    // bootstrap with 119.
    EXPECT_EQ(f.state()->disabled, (std::map<std::string, bool> {{"com.example.a", true}}));
    EXPECT_TRUE(f.state()->jobs.empty());
    EXPECT_EQ(f.run({"bootstrap", "gui/501", a}), (Output {119, "", "Bootstrap failed: 119: Service is disabled\n"}));

    // The plist's own Disabled key blocks loading while no override exists. An explicit enable
    // outranks it, without the plist being changed.
    const std::string off = f.agent("com.example.off", true);
    EXPECT_EQ(f.run({"bootstrap", "gui/501", off}).exitCode, 119);
    ASSERT_EQ(f.run({"enable", "gui/501/com.example.off"}).exitCode, 0);
    EXPECT_EQ(f.run({"bootstrap", "gui/501", off}).exitCode, 0);
}

TEST(AppsStartupLaunchctlTest, RefusesUnknownJobsForeignDomainsAndBadLines)
{
    LaunchctlFixture f;
    const Output missing = f.run({"print", "gui/501/com.example.none"});
    EXPECT_EQ(missing, (Output {113, "", "Could not find service \"com.example.none\" in domain for user gui: 501\n"}));
    EXPECT_EQ(f.run({"print", "system/com.example.none"}).standardError,
        "Could not find service \"com.example.none\" in domain for system\n");

    // The environment is not privileged, so changes to the system domain are refused and leave no
    // state file there. Reading that domain is still allowed.
    const Output refusal {1, "", "Operation not permitted while accessing domain system.\n"};
    EXPECT_EQ(f.run({"disable", "system/com.example.daemon"}), refusal);
    EXPECT_EQ(f.run({"bootstrap", "system", f.agent("com.example.d")}), refusal);
    EXPECT_FALSE(f.state("system"));
    EXPECT_EQ(f.run({"print-disabled", "system"}).exitCode, 0);
    // Another user's domain is closed to reads as well as writes, unlike the system domain.
    EXPECT_EQ(f.run({"print-disabled", "gui/502"}).exitCode, 1);
    EXPECT_EQ(f.run({"enable", "gui/502/com.example.a"}).exitCode, 1);

    // Four plists that cannot be loaded share exit code 5: one without a label, one reached
    // through a symbolic link, one missing and one given by a relative path. The link's target is
    // a good agent, so the link is what fails.
    f.m_folder.writeFile("agents/nolabel.plist", "<plist><dict/></plist>");
    f.m_folder.makeSymlink(f.agent("com.example.real"), "agents/com.example.link.plist");
    for (const std::string &path : {f.m_folder / "agents/nolabel.plist", f.m_folder / "agents/com.example.link.plist",
             f.m_folder / "agents/missing.plist", std::string("relative.plist")})
        EXPECT_EQ(f.run({"bootstrap", "gui/501", path}).exitCode, 5) << path;

    // Malformed lines give 64 before any job is looked up: missing or extra arguments, a label
    // without a dot, a negative uid, an unknown verb or domain, and bootout by label where a plist
    // path is required.
    for (const std::vector<std::string> &line :
        std::vector<std::vector<std::string>> {{}, {"print"}, {"print", "gui/501"}, {"print", "gui/501/nodot"},
            {"print", "gui/-1/com.a.b"}, {"kickstart", "gui/501/com.a.b"}, {"print-disabled", "user/501"},
            {"bootout", "gui/501/com.a.b"}, {"print-disabled", "gui/501", "x"}})
        EXPECT_EQ(f.run(line).exitCode, 64) << (line.empty() ? "" : line[0]);

    // Privilege is a field of the environment, so the system domain can be tested without running
    // as root. The fixture's own environment stays unprivileged.
    AppsStartupLaunchctl::Environment root = f.m_environment;
    root.privileged = true;
    EXPECT_EQ(AppsStartupLaunchctl::run({"disable", "system/com.example.daemon"}, root).exitCode, 0);
    EXPECT_EQ(f.state("system")->disabled, (std::map<std::string, bool> {{"com.example.daemon", true}}));
    // The file must be 0644: only the owner may write it, yet other accounts have to read it to
    // answer print for the system domain.
    EXPECT_EQ(
        std::filesystem::status(f.m_folder / "state/system/state.json").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read
            | std::filesystem::perms::others_read);
}

// Each job has a file of its own; a state written before that keeps answering and moves on the next write.
TEST(AppsStartupLaunchctlTest, JobsLiveInFilesOfTheirOwnAndAnEarlierStateMovesThere)
{
    LaunchctlFixture f;
    const std::string a = f.agent("com.example.a");
    // 12 + 400 = 412 bytes: a valid label, but longer than the 255 bytes a file name usually may
    // have. Its job therefore cannot be stored under the label itself.
    const std::string longLabel = "com.example." + std::string(400, 'l');
    f.m_folder.writeFile("agents/long.plist", plist(longLabel));
    const std::string longAgent = f.m_folder / "agents/long.plist";
    // Builds the earlier layout, with the jobs inside state.json, and both must answer before
    // anything has been moved.
    AppsStartupLaunchctlState earlier;
    earlier.disabled = {{"com.example.off", true}};
    earlier.jobs = {{"com.example.a", a}, {longLabel, longAgent}};
    f.m_folder.writeFile("state/user/state.json", earlier.encode());
    // True when the job is found and its printed path is the agent it was loaded from, so a mix-up
    // of the two jobs fails as well.
    const auto printedPath = [&](const std::string &label) {
        const Output printed = f.run({"print", "gui/501/" + label});
        return printed.exitCode == 0
            && printed.standardOutput.find("\tpath = " + (label == longLabel ? longAgent : a) + "\n")
            != std::string::npos;
    };
    EXPECT_TRUE(printedPath("com.example.a"));
    EXPECT_TRUE(printedPath(longLabel));

    // Imitates a move that was cut off. The leftover must neither stop the next move nor end up
    // among the jobs.
    f.m_folder.writeFile("state/user/jobs.partial/com.example.a", "left by a killed move");
    // The first write, though it concerns another label, moves both jobs out of state.json. The
    // earlier override has to survive it beside the new one.
    ASSERT_EQ(f.run({"enable", "gui/501/com.example.b"}).exitCode, 0);
    EXPECT_TRUE(f.state()->jobs.empty());
    EXPECT_EQ(f.state()->disabled, (std::map<std::string, bool> {{"com.example.b", false}, {"com.example.off", true}}));
    EXPECT_TRUE(printedPath("com.example.a"));
    EXPECT_TRUE(printedPath(longLabel));
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(f.m_folder / "state/user/jobs"))
        names.insert(entry.path().filename().string());
    // Exactly two files, so the leftover was not taken over. The assertion also protects std::prev
    // below, which is undefined on an empty set.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names.contains("com.example.a"));
    EXPECT_LE(std::prev(names.end())->size(), 255u);

    // A file that is no job of its name is passed over, and the jobs are found again by their files.
    f.m_folder.writeFile("state/user/jobs/com.example.c", AppsStartupLaunchctlState::encodeJob({"com.example.a", a}));
    // Cut-off JSON beside the good jobs must not break the lookups that follow.
    f.m_folder.writeFile("state/user/jobs/com.example.d", "{");
    // The file named com.example.c holds the job of com.example.a, so it does not count as
    // either's: c is not found.
    EXPECT_EQ(f.run({"print", "gui/501/com.example.c"}).exitCode, 113);
    // Bootout receives only the plist's path, so the job has to be found although its file name is
    // not its label. The other job stays loaded, as the 37 below shows.
    EXPECT_EQ(f.run({"bootout", "gui/501", longAgent}), Output {});
    EXPECT_EQ(f.run({"print", "gui/501/" + longLabel}).exitCode, 113);
    EXPECT_EQ(f.run({"bootstrap", "gui/501", a}).exitCode, 37);
    EXPECT_EQ(f.run({"bootstrap", "gui/501", longAgent}), Output {});
    EXPECT_TRUE(printedPath(longLabel));
}

TEST(AppsStartupLaunchctlTest, ConcurrentWritersLoseNothing)
{
    LaunchctlFixture f;
    // Each process writes 25 labels of its own into the same state. A writer that read the state,
    // then saved it without regard for the other, would drop entries. Failures are returned as
    // false because an expectation that fails in another process would not reach this one.
    ASSERT_TRUE(inTwoProcesses([&](int process) {
        for (int i = 0; i < 25; ++i) {
            const std::string label = "com.p" + std::to_string(process) + ".job" + std::to_string(i);
            if (f.run({i % 2 ? "enable" : "disable", "gui/501/" + label}).exitCode != 0)
                return false;
        }
        return true;
    }));
    // 2 processes times 25 labels, with enabled and disabled entries both counted as overrides.
    EXPECT_EQ(f.state()->disabled.size(), 50u);
}

TEST(AppsStartupLaunchctlTest, ADamagedStateReadsEmptyAndIsSetAsideBeforeAWrite)
{
    LaunchctlFixture f;
    // Valid JSON, but the space makes "bad label" no label, and one bad entry is enough to refuse
    // the whole state.
    f.m_folder.writeFile(
        "state/user/state.json", "{\"version\": 1, \"disabled\": {\"bad label\": true}, \"jobs\": {}}");
    EXPECT_EQ(f.run({"print-disabled", "gui/501"}).standardOutput, "disabled services = {\n}\n");
    EXPECT_EQ(f.run({"enable", "gui/501/com.example.a"}).exitCode, 0);
    EXPECT_EQ(f.state()->disabled, (std::map<std::string, bool> {{"com.example.a", false}}));
    // Counts the set-aside copies, each comparison adding 0 or 1. Exactly one is expected, so the
    // damaged bytes are kept for inspection while the write starts from an empty state.
    int damaged = 0;
    for (const auto &entry : std::filesystem::directory_iterator(f.m_folder / "state/user"))
        damaged += entry.path().filename().string().starts_with("state.json.damaged-");
    EXPECT_EQ(damaged, 1);
}

TEST(AppsStartupLaunchctlTest, StateDecodingRefusesWhatItDidNotWrite)
{
    AppsStartupLaunchctlState state;
    state.disabled = {{"com.a.b", true}};
    // The byte 0xff cannot occur in UTF-8, which JSON text requires, so the path has to survive
    // the round trip in an encoded form.
    state.jobs = {{"com.a.b", "/home/u/Library/LaunchAgents/\xff.plist"}};
    EXPECT_EQ(AppsStartupLaunchctlState::decode(state.encode()), state);
    // Most entries spoil one detail of an otherwise good state. The version must be the integer 1,
    // so "1" and 1.0 are both refused. Paths must be absolute and free of line breaks, and a bad
    // pathEncoded is not rescued by a good path beside it. Text after the closing brace also
    // counts as damage.
    const std::string malformed[] = {
        "",
        "[]",
        "{\"version\": 2, \"disabled\": {}, \"jobs\": {}}",
        "{\"version\": \"1\", \"disabled\": {}, \"jobs\": {}}",
        "{\"version\": 1, \"jobs\": {}}",
        "{\"version\": 1, \"disabled\": {\"com.a.b\": 1}, \"jobs\": {}}",
        "{\"version\": 1, \"disabled\": {}, \"jobs\": {\"com.a.b\": {\"path\": \"relative.plist\"}}}",
        "{\"version\": 1, \"disabled\": {}, \"jobs\": {\"com.a.b\": {\"path\": \"/a\\nb\"}}}",
        "{\"version\": 1, \"disabled\": {}, \"jobs\": {\"com.a.b\": {\"path\": \"/x\", \"pathEncoded\": \"%zz\"}}}",
        "{\"version\": 1, \"disabled\": {}, \"jobs\": {\"com.a.b\": \"/x\"}}",
        "{\"version\": 1.0, \"disabled\": {}, \"jobs\": {}}",
        "{\"version\": 1, \"disabled\": [], \"jobs\": {}}",
        "{\"version\": 1, \"disabled\": {\"not a label\": true}, \"jobs\": {}}",
        "{\"version\": 1, \"disabled\": {}, \"jobs\": {\"com.a.b\": {}}}",
        "{\"version\": 1, \"disabled\": {}, \"jobs\": {\"com.a.b\": {\"path\": {\"x\": \"/x\"}}}}",
        "{\"version\": 1, \"disabled\": {}, \"jobs\": {}} trailing",
    };
    for (const std::string &bytes : malformed) {
        EXPECT_FALSE(AppsStartupLaunchctlState::decode(bytes)) << bytes;
        // The single-job lookup must be as strict as the full decoding, or print could answer from
        // a state that the other commands treat as empty.
        EXPECT_FALSE(AppsStartupLaunchctlState::loadedJob(bytes, "com.a.b")) << bytes;
    }
}

// Members the tool does not know are passed over wherever they nest; a member named twice counts as its last value.
TEST(AppsStartupLaunchctlTest, StateDecodingPassesOverUnknownMembers)
{
    // The "jobs" inside "note" must not be taken for the real member, and a null pathEncoded
    // counts as absent, so path is used. The repeated label ends as false, its last value.
    const auto state = AppsStartupLaunchctlState::decode(
        "{\"note\": {\"a\": [1, {\"jobs\": 2}]}, \"version\": 1, \"disabled\": {\"com.a.b\": true, \"com.a.b\": false},"
        " \"jobs\": {\"com.a.b\": {\"origin\": [[]], \"path\": \"/x.plist\", \"pathEncoded\": null}}, \"more\": null}");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->disabled, (std::map<std::string, bool> {{"com.a.b", false}}));
    EXPECT_EQ(state->jobs, (std::map<std::string, std::string> {{"com.a.b", "/x.plist"}}));
    EXPECT_EQ(AppsStartupLaunchctlState::loadedJob(state->encode(), "com.a.b"), "/x.plist");
    EXPECT_FALSE(AppsStartupLaunchctlState::loadedJob(state->encode(), "com.a.c"));
}

// The installed tool, copied into a command-runner fixture folder, answers through the runner.
TEST(AppsStartupLaunchctlTest, TheToolAnswersThroughTheFixtureRunner)
{
    TemporaryFolder folder;
    const StartupTool tool = StartupTool::copyInto(folder.path());
    ASSERT_TRUE(tool.runner);
    // The tool's folder lies inside the temporary one, and its last component is enough to build
    // paths relative to that.
    const std::string name = std::filesystem::path(tool.folder).filename();
    folder.writeFile(name + "/agents/com.example.a.plist", plist("com.example.a"));
    const std::string agent = folder / (name + "/agents/com.example.a.plist");
    const auto run = [&](std::vector<std::string> arguments) { return tool.run(std::move(arguments)); };
    // The tool runs as the real account, so the domain takes the current uid instead of the fixed
    // 501.
    const std::string user = "gui/" + std::to_string(::getuid());
    EXPECT_EQ(run({"disable", user + "/com.example.b"}).exitCode, 0);
    EXPECT_EQ(run({"bootstrap", user, agent}).exitCode, 0);
    const auto listing = run({"print-disabled", user});
    // Only b appears, since loading a job records no override for it.
    EXPECT_EQ(
        AppsStartup::verifiedDisabled(listing.standardOutput), (std::map<std::string, bool> {{"com.example.b", true}}));
    const auto printed = run({"print", user + "/com.example.a"});
    EXPECT_EQ(printed.exitCode, 0);
    EXPECT_NE(printed.standardOutput.find("path = " + agent + "\n"), std::string::npos);
    // b has an override but was not loaded, so print has no job to show: the two records are
    // separate.
    const auto missing = run({"print", user + "/com.example.b"});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.standardError.find("Could not find service \"com.example.b\""), std::string::npos);
    // The outcome depends on the effective account: root may change the system domain, others get
    // the refusal code 1.
    EXPECT_EQ(run({"disable", "system/com.example.d"}).exitCode, ::geteuid() == 0 ? 0 : 1);
    // Both domains stay in the fixture folder.
    EXPECT_TRUE(std::filesystem::exists(folder / (name + "/launchd/user/state.json")));
}

} // namespace
} // namespace quarnvel::test
