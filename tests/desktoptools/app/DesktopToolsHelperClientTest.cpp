/*
 * Tests the client that installs the desktop helper, checks it and sends it requests, without
 * running sudo or a prompt. A fixture lays out a helper, its folders and an application file in a
 * temporary folder, and a scripted runner records each command and gives a chosen answer. Tests
 * change the files or the setup, then build a client from them. They compare its answer, the
 * commands it sent and the record in the preferences store.
 */
#include "desktoptools/app/DesktopToolsHelperClient.h"

#include "desktoptools/app/DesktopToolsHelperPlan.h"
#include "foundation/CommandAllowList.h"
#include "foundation/OptimizePrivilegePreparation.h"
#include "platform/PropertyListStore.h"
#include "platform/Sys.h"
#include "privileged/HelperLayoutFixture.h"
#include "privileged/RootFileTrust.h"
#include "support/ScriptedRunner.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

namespace fs = std::filesystem;

// A helper file and its two protected folders, owned by the test account in place of root.
struct ClientFixture {
    // Declared before the store, whose initializer already needs the folder's path.
    test::TemporaryFolder folder;
    std::shared_ptr<PropertyListStore> store = std::make_shared<PropertyListStore>(folder / "prefs.plist");
    using Answer = std::function<std::expected<ChildCommandResult, ChildCommandError>(const ChildCommand &)>;
    // Replaced by each call of answer(). A client built earlier keeps the runner it was given, so
    // clients are made after the answer is set.
    std::shared_ptr<test::ScriptedRunner> runner;

    ClientFixture()
    {
        folder.makeFolder("tools", 0755);
        folder.makeFolder("units", 0755);
        folder.makeFolder("run", 0700);
        // A real ELF program, copied and not linked, so that a test can change its mode, size or
        // name without touching the system's file.
        fs::copy_file("/bin/true", folder / "tools/helper");
        ::chmod((folder / "tools/helper").c_str(), 0755);
        fs::copy_file("/bin/true", folder / "app");
        ::chmod((folder / "app").c_str(), 0755);
        // Gives each fixture a working runner, so tests that only look at files need not set an
        // answer.
        answer([](const ChildCommand &) { return ChildCommandResult {}; });
    }

    void answer(Answer answer)
    {
        // A new runner also starts with an empty list of commands, so later counts cover only what
        // followed this call.
        runner = std::make_shared<test::ScriptedRunner>(
            [answer = std::move(answer)](const ChildCommand &command, std::stop_token) { return answer(command); });
    }

    // Reads the fixture's state at the time of the call. runningFile describes the application
    // file as it is now: a file replaced after this call no longer matches it, one replaced before
    // does.
    [[nodiscard]] DesktopToolsHelperClient::Setup setup() const
    {
        HelperLayout admin {
            folder.path(), "opt/quarnvel", "etc/sudoers.d", ::getuid(), ::getgid(), "/usr/bin/sudo", folder / "prompt"};
        // The test's own account takes root's place as owner, so the ownership checks can pass
        // without root.
        return {.helperExecutable = folder / "tools/helper",
            .protectedFolders = {folder / "tools", folder / "units"},
            .ownerUid = ::getuid(),
            .sudo = "/usr/bin/sudo",
            .clientPid = 4242,
            .runner = runner,
            .store = store,
            .admin = admin,
            .runningExecutable = folder / "app",
            .runningFile = sys::statAt(AT_FDCWD, folder / "app").value(),
            .runningImage = folder / "app",
            .stagingFolder = folder / "run/QuarnvelHelperStage",
            .realUser = ::getuid(),
            .effectiveUser = ::getuid(),
            .accountName = "tester"};
    }
    [[nodiscard]] DesktopToolsHelperClient client() const { return DesktopToolsHelperClient(setup()); }
};

// Leaves the three flags false; the timed-out and truncated cases below set the first and the
// third by building the result directly.
ChildCommandResult reply(int exitCode, std::string output, std::string error = {})
{
    return {exitCode, std::move(output), std::move(error), false, false, false};
}

// Its text form must stay equal to the argument expected in the request's command line.
const Uuid lease = *Uuid::fromString("0F0E0D0C-0B0A-4908-8706-050403020100");

TEST(DesktopToolsHelperClient, InstalledOnlyForASafeHelperInProtectedFolders)
{
    // Each case makes one change to a layout that is otherwise accepted, so a refusal comes from
    // that change. The size limit is 128 × 1024 × 1024 = 134,217,728 bytes: that size passes and
    // 134,217,729 does not. Growing the file appends zeros and leaves its ELF header intact.
    const struct {
        const char *name;
        std::function<void(ClientFixture &)> change;
        bool installed;
    } cases[] = {
        {"as set up", [](ClientFixture &) {}, true},
        {"a link",
            [](ClientFixture &f) {
                // The target keeps its content, mode and owner, so the link itself is the only
                // difference.
                fs::rename(f.folder / "tools/helper", f.folder / "real");
                f.folder.makeSymlink(f.folder / "real", "tools/helper");
            },
            false},
        {"two links", [](ClientFixture &f) { fs::create_hard_link(f.folder / "tools/helper", f.folder / "second"); },
            false},
        {"0775", [](ClientFixture &f) { ::chmod((f.folder / "tools/helper").c_str(), 0775); }, false},
        {"0644", [](ClientFixture &f) { ::chmod((f.folder / "tools/helper").c_str(), 0644); }, false},
        {"empty", [](ClientFixture &f) { fs::resize_file(f.folder / "tools/helper", 0); }, false},
        {"128 MiB", [](ClientFixture &f) { fs::resize_file(f.folder / "tools/helper", 134'217'728); }, true},
        {"one byte more", [](ClientFixture &f) { fs::resize_file(f.folder / "tools/helper", 134'217'729); }, false},
        {"a run path",
            [](ClientFixture &f) {
                fs::remove(f.folder / "tools/helper");
                // DT_RUNPATH names folders the loader searches for libraries, so a file carrying
                // it is refused although its mode and owner are right.
                f.folder.writeFile("tools/helper", test::elfWithDynamicTag(DT_RUNPATH), 0755);
            },
            false},
        {"group-writable folder", [](ClientFixture &f) { ::chmod((f.folder / "units").c_str(), 0775); }, false},
        {"linked folder",
            [](ClientFixture &f) {
                // Renaming keeps the real folder's mode and owner, so again only the link can
                // cause the refusal.
                fs::rename(f.folder / "units", f.folder / "realUnits");
                f.folder.makeSymlink(f.folder / "realUnits", "units");
            },
            false},
    };
    for (const auto &c : cases) {
        // A fresh fixture for each case, because the changes are not undone.
        ClientFixture fixture;
        c.change(fixture);
        EXPECT_EQ(fixture.client().installed(), c.installed) << c.name;
    }
    ClientFixture fixture;
    // Works on a copy of the setup with the files unchanged, so the expected owner alone turns the
    // answer to false.
    auto rootOwned = fixture.setup();
    rootOwned.ownerUid = 0; // the account's own helper is not root's
    EXPECT_FALSE(DesktopToolsHelperClient(rootOwned).installed());
}

TEST(DesktopToolsHelperClient, CurrentWhenTheRecordNamesTheProtocolAndTheHelperOnDisk)
{
    ClientFixture fixture;
    // Taken before the application is replaced further down, so later records keep naming the
    // first build.
    const std::string source = *RootFileTrust::digest(fixture.folder / "app");
    const auto record = [&](std::string protocol, std::string digest) {
        // The assertion returns from this lambda only; the test itself would go on to its next
        // expectation.
        ASSERT_TRUE(fixture.store->setValue(DesktopToolsHelperClient::recordKey,
            PlistValue::Dictionary {{"source", source}, {"helper", digest}, {"protocol", protocol}}));
    };
    EXPECT_FALSE(fixture.client().current()) << "no record";
    const std::string digest = *RootFileTrust::digest(fixture.folder / "tools/helper");
    record("2", digest);
    EXPECT_TRUE(fixture.client().current());
    record("1", digest);
    EXPECT_FALSE(fixture.client().current()) << "protocol 1";
    // Has the length of a SHA-256 digest in hex, so it is refused for its value and not for its
    // shape.
    record("2", std::string(64, 'a'));
    EXPECT_FALSE(fixture.client().current()) << "another digest";

    // An update replaced the application after installation: the helper would refuse its
    // starts, so the installation is outdated until it is made again.
    record("2", digest);
    // The record is valid again at this point and the helper is untouched, so only the
    // application's new content can make the answer false.
    fs::remove(fixture.folder / "app");
    fixture.folder.writeFile("app", test::elfWithDynamicTag(DT_NEEDED), 0755);
    EXPECT_FALSE(fixture.client().current()) << "the client was replaced";
}

TEST(DesktopToolsHelperClient, RequestsGoThroughSudoAndOnlyVerifiedReceiptsAreAccepted)
{
    const std::string ok = R"({"succeeded":true,"message":"Done."})";
    const std::string refused = R"({"succeeded":false,"message":"The fan is busy."})";
    // Trailing spaces leave the JSON valid, so only the length changes. size must not be below the
    // text's own length, or the subtraction wraps round.
    const auto padded = [](std::string json, std::size_t size) { return json + std::string(size - json.size(), ' '); };
    // Each case sets either message or error. Exit 78 may carry a failure receipt, but with a
    // success receipt the two contradict each other and the result is failed, not needsRepair. The
    // bytes ef bf bd encode U+FFFD, the character decoders put in place of invalid input, so a
    // receipt containing it is refused. The timed-out and truncated results hold a complete
    // receipt and are still refused.
    const struct {
        const char *name;
        ChildCommandResult result;
        std::optional<std::string> message; // of the receipt returned
        std::optional<DesktopToolsError::Kind> error;
    } cases[] = {
        {"exit 0, success", reply(0, ok + "\n"), "Done.", {}},
        {"exit 0, failure receipt", reply(0, refused), "The fan is busy.", {}},
        {"exit 78, failure receipt", reply(78, refused), "The fan is busy.", {}},
        {"exit 78 with success", reply(78, ok), {}, DesktopToolsError::Kind::failed},
        {"65,536 bytes", reply(0, padded(ok, 65'536)), "Done.", {}},
        {"65,537 bytes", reply(0, padded(ok, 65'537)), {}, DesktopToolsError::Kind::needsRepair},
        {"not a receipt", reply(1, "sudo: a password is required", std::string(400, 'e')), {},
            DesktopToolsError::Kind::needsRepair},
        {"not UTF-8", reply(0, R"({"succeeded":true,"message":")" + std::string("\xef\xbf\xbd") + "\"}"), {},
            DesktopToolsError::Kind::needsRepair},
        {"timed out", ChildCommandResult {143, ok, "late", true, false, false}, {},
            DesktopToolsError::Kind::needsRepair},
        {"truncated", ChildCommandResult {0, ok, "", false, false, true}, {}, DesktopToolsError::Kind::needsRepair},
    };
    for (const auto &c : cases) {
        ClientFixture fixture;
        fixture.answer([&](const ChildCommand &) { return c.result; });
        const auto answer = fixture.client().perform(DesktopToolsAction::fanCool, lease, false);
        // Asserted, not just expected, because the next check reads the first command and would go
        // out of bounds on an empty list.
        ASSERT_EQ(fixture.runner->commands().size(), 1U) << c.name;
        // With -n sudo fails at once instead of asking for a password. 4242 is the clientPid of
        // the setup, and 65,536 is the longest output accepted in the table above.
        EXPECT_EQ(fixture.runner->commands()[0],
            (ChildCommand {"/usr/bin/sudo",
                {"-n", fixture.folder / "tools/helper", "--quarnvel-desktop-request", "fanCool",
                    "0F0E0D0C-0B0A-4908-8706-050403020100", "4242", "86400", "0"},
                15, 65'536, std::nullopt}))
            << c.name;
        if (c.error) {
            ASSERT_FALSE(answer) << c.name;
            EXPECT_EQ(answer.error().kind, *c.error) << c.name;
        } else {
            ASSERT_TRUE(answer) << c.name << ": " << answer.error().sentence;
            EXPECT_EQ(answer->message, *c.message) << c.name;
        }
    }

    ClientFixture fixture;
    fixture.answer([](const ChildCommand &) { return reply(1, "", std::string(400, 'e')); });
    const auto repair = fixture.client().perform(DesktopToolsAction::inspect, lease, true);
    // Of the 400 characters of error output only the first 300 reach the sentence.
    EXPECT_EQ(repair.error().sentence,
        "The hardware helper did not return a verified receipt (exit 1): " + std::string(300, 'e'));

    fixture.answer([](const ChildCommand &) {
        return std::unexpected(ChildCommandError {ChildCommandError::Kind::refused, "Not allowed."});
    });
    // When the runner itself refuses to start the command, its message is passed on unchanged.
    EXPECT_EQ(fixture.client().perform(DesktopToolsAction::inspect, lease, true).error().sentence, "Not allowed.");

    // Sets a new runner, so the count of zero below shows that no command was sent once the helper
    // was gone.
    fixture.answer([](const ChildCommand &) { return ChildCommandResult {}; });
    fs::remove(fixture.folder / "tools/helper");
    EXPECT_EQ(fixture.client().perform(DesktopToolsAction::inspect, lease, true).error(),
        DesktopToolsError::unavailable("The hardware helper is not installed."));
    EXPECT_EQ(fixture.runner->commands().size(), 0U);
}

TEST(DesktopToolsHelperClient, InstallStagesTheExecutableRunsThePromptAndRecordsTheBuild)
{
    const std::string marker(DesktopToolsHelperPlan::marker);
    // prompted tells whether the installer's command may be sent at all. Refusals over the account
    // or the executable must come before it, while a dismissed prompt or missing marker is only
    // known after it. Exit 0 without the marker does not count as installed.
    const struct {
        const char *name;
        std::function<void(ClientFixture &, DesktopToolsHelperClient::Setup &)> change;
        ChildCommandResult prompt;
        std::optional<std::string> sentence; // nothing: installed
        bool prompted;
    } cases[] = {
        {"installed", [](auto &, auto &) {}, reply(0, marker + "\n"), {}, true},
        {"as root", [](auto &, auto &s) { s.realUser = 0; }, reply(0, marker),
            "Install the helper from Quarnvel in the current ordinary account.", false},
        {"set-uid", [](auto &, auto &s) { s.effectiveUser = s.realUser + 1; }, reply(0, marker),
            "Install the helper from Quarnvel in the current ordinary account.", false},
        {"group-writable executable", [](auto &f, auto &) { ::chmod((f.folder / "app").c_str(), 0775); },
            reply(0, marker), "The application executable is not an owned, protected regular file.", false},
        {"linked executable", [](auto &f, auto &) { fs::create_hard_link(f.folder / "app", f.folder / "app2"); },
            reply(0, marker), "The application executable is not an owned, protected regular file.", false},
        {"executable swapped since verified",
            [](auto &f, auto &) {
                // The new file has the same bytes and mode as the old one, so only its identity on
                // disk can show the swap.
                fs::copy_file("/bin/true", f.folder / "other");
                ::chmod((f.folder / "other").c_str(), 0755);
                fs::rename(f.folder / "other", f.folder / "app");
            },
            reply(0, marker),
            "The application executable was replaced after Quarnvel started. Quit Quarnvel and open it again.", false},
        {"dismissed", [](auto &, auto &) {}, reply(126, ""), "Installation was cancelled. Nothing was changed.", true},
        // pkexec without a terminal and without an agent on Debian 12.
        {"no authentication agent", [](auto &, auto &) {},
            reply(127, "",
                "Error creating textual authentication agent: Error opening current controlling terminal for the "
                "process (`/dev/tty'): No such device or address (polkit-error-quark, 0)\n"),
            OptimizePrivilegePreparation::noPromptSentence, true},
        {"refused by polkit", [](auto &, auto &) {},
            reply(127, "", "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n"),
            OptimizePrivilegePreparation::refusedSentence, true},
        {"no marker", [](auto &, auto &) {}, reply(0, "step one\n"),
            "Installing fan and battery controls didn't finish. Click Turn everything off, then try again.", true},
        {"stale stage",
            [](auto &f, auto &) {
                // A leftover stage open to everyone, with old content. The checks on folder mode
                // and staged bytes below show that neither survives into the new installation.
                f.folder.makeFolder("run/QuarnvelHelperStage", 0777);
                f.folder.writeFile("run/QuarnvelHelperStage/helper", "old", 0777);
            },
            reply(0, marker), {}, true},
    };
    for (const auto &c : cases) {
        ClientFixture fixture;
        std::string stagedBytes;
        // Runs in place of the prompt, while the staged copy exists. The copy is gone once
        // install() returns, so its bytes are saved here and compared later.
        fixture.answer([&](const ChildCommand &command) {
            stagedBytes = fixture.folder.readFile("run/QuarnvelHelperStage/helper");
            // Only the owner may enter the stage, so no other account can exchange the copy while
            // the prompt is open.
            EXPECT_EQ(fs::status(fixture.folder / "run/QuarnvelHelperStage").permissions(), fs::perms::owner_all);
            EXPECT_TRUE(DesktopToolsHelperClient(fixture.setup()).isInstaller(command)) << c.name;
            return c.prompt;
        });
        // Taken before the change, so runningFile still describes the first application file. In
        // the other order the swapped executable would look like the one that was started.
        auto setup = fixture.setup();
        c.change(fixture, setup);
        const auto installed = DesktopToolsHelperClient(setup).install({});
        EXPECT_EQ(fixture.runner->commands().size(), c.prompted ? 1U : 0U) << c.name;
        // Holds for refusals and successes alike: no outcome may leave a staged copy behind.
        EXPECT_FALSE(fs::exists(fixture.folder / "run/QuarnvelHelperStage")) << c.name;
        const auto record = fixture.store->value(DesktopToolsHelperClient::recordKey);
        if (c.sentence) {
            ASSERT_FALSE(installed) << c.name;
            EXPECT_EQ(installed.error().sentence, *c.sentence) << c.name;
            // A failed installation must not leave a record, since current() relies on the record
            // to judge the helper.
            EXPECT_FALSE(record) << c.name;
            continue;
        }
        ASSERT_TRUE(installed) << c.name << ": " << installed.error().sentence;
        EXPECT_EQ(stagedBytes, fixture.folder.readFile("app")) << c.name;
        // The scripted prompt installs nothing, so this is the fixture's own helper. The record
        // must hold the digest of the file on disk.
        const std::string digest = *RootFileTrust::digest(fixture.folder / "tools/helper");
        EXPECT_EQ(record,
            PlistValue(PlistValue::Dictionary {{"source", *RootFileTrust::digest(fixture.folder / "app")},
                {"helper", digest}, {"protocol", "2"}}))
            << c.name;
        // Ties both halves together: what install() writes must be what current() accepts.
        EXPECT_TRUE(fixture.client().current()) << c.name;
    }
}

// Without a runtime folder of its own the session has no place to stage the copy that no
// other account can reach: the production client refuses rather than use a shared folder.
TEST(DesktopToolsHelperClient, ProductionStagesOnlyInAPrivateRuntimeFolder)
{
    // Root would be refused for its account, which would hide the refusal over the runtime folder
    // tested here.
    if (::getuid() == 0)
        GTEST_SKIP() << "installs only from an ordinary account";
    test::TemporaryFolder folder;
    folder.makeFolder("open", 0755);
    const char *kept = std::getenv("XDG_RUNTIME_DIR");
    // Copied because a later setenv may invalidate the pointer from getenv. After this the pointer
    // only tells whether the variable was set.
    const std::string previous = kept ? kept : "";
    const char *keptTemporary = std::getenv("TMPDIR");
    const std::string previousTemporary = keptTemporary ? keptTemporary : "";
    ::setenv("TMPDIR", (folder / "open").c_str(), 1); // the shared folder a fallback would take
    // Three values that must be refused: none at all, a folder with mode 0755 that others can
    // enter, and a path that is not absolute.
    const std::optional<std::string> values[] = {std::nullopt, folder / "open", "relative"};
    for (const auto &value : values) {
        if (value)
            ::setenv("XDG_RUNTIME_DIR", value->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        auto runner = std::make_shared<test::ScriptedRunner>(
            [](const ChildCommand &, std::stop_token) { return ChildCommandResult {}; });
        auto client
            = DesktopToolsHelperClient::production(runner, std::make_shared<PropertyListStore>(folder / "prefs.plist"));
        const auto installed = client.install({});
        ASSERT_FALSE(installed) << value.value_or("unset");
        EXPECT_EQ(installed.error().kind, DesktopToolsError::Kind::refused) << value.value_or("unset");
        // The sentence must name the variable, which tells this refusal apart from others of the
        // same kind.
        EXPECT_NE(installed.error().sentence.find("XDG_RUNTIME_DIR"), std::string::npos) << installed.error().sentence;
        EXPECT_TRUE(runner->commands().empty());
    }
    // An unset variable is removed again and not set to an empty string, since programs can tell
    // the two apart.
    if (kept)
        ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    if (keptTemporary)
        ::setenv("TMPDIR", previousTemporary.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    // This folder was both TMPDIR and one of the runtime folders tried, so one check covers
    // staging in either.
    EXPECT_FALSE(fs::exists(folder / "open/QuarnvelHelperStage"));
}

TEST(DesktopToolsHelperClient, TheRuleAdmitsOnlyThisAccountsInstallerLineOfThePrompt)
{
    ClientFixture fixture;
    // Made by hand because install() does not run here, while the digest and the check of the line
    // need a staged file.
    fs::create_directories(fixture.folder / "run/QuarnvelHelperStage");
    fs::copy_file("/bin/true", fixture.folder / "run/QuarnvelHelperStage/helper");
    const auto setup = fixture.setup();
    const std::string digest = *RootFileTrust::digest(fixture.folder / "run/QuarnvelHelperStage/helper");
    // Built from the same setup as the client, so the unchanged line has to match. Each copy below
    // differs from it in one place only.
    const auto planned = DesktopToolsHelperPlan::installer(
        setup.admin, setup.stagingFolder + "/helper", digest, setup.realUser, setup.accountName);
    ASSERT_TRUE(planned) << planned.error().sentence;
    const ChildCommand &line = *planned;
    const DesktopToolsHelperClient client(setup);
    EXPECT_TRUE(client.isInstaller(line));
    auto longer = line;
    // Even an extra argument at the end is refused: the whole line must match, not just its
    // beginning.
    longer.arguments.push_back("1");
    EXPECT_FALSE(client.isInstaller(longer));
    auto otherAccount = line;
    // Positions 9 and 11 hold the source path and the account's id in the planned arguments. If
    // the plan gains an argument before them, both indexes must move, or these checks would alter
    // something else.
    otherAccount.arguments[11] = "0";
    EXPECT_FALSE(client.isInstaller(otherAccount));
    auto otherSource = line;
    otherSource.arguments[9] = "/tmp/helper";
    EXPECT_FALSE(client.isInstaller(otherSource));
    auto otherProgram = line;
    // The arguments stay valid here, so this shows that the program is compared as well.
    otherProgram.executable = "/bin/sh";
    EXPECT_FALSE(client.isInstaller(otherProgram));
}

} // namespace
} // namespace quarnvel
