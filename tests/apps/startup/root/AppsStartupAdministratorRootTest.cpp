/*
 * Checks the administrator path of startup changes by running the generated shell scripts as real
 * root against a disposable system tree. SetUp hides the homes, /var/lib and the helper prefix's
 * parent behind private mounts, then fills in a configuration and an administrator setup. Scripts
 * are built in a forked child with the account's rights and executed by the root parent, so both
 * sides of the privilege boundary take part. The tests go from exact script text and refusals,
 * through scripts disturbed at chosen steps, to a whole removal started by the execution engine.
 */
#include "apps/startup/AppsStartupAdministrator.h"
#include "apps/startup/AppsStartupExecution.h"
#include "apps/startup/AppsStartupFS.h"
#include "apps/startup/AppsStartupPaths.h"
#include "apps/startup/AppsStartupTrash.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/Uuid.h"
#include "platform/NoFollowPath.h"
#include "platform/PropertyList.h"
#include "platform/UniqueFd.h"
#include "privileged/AdministratorInstaller.h"
#include "privileged/RootFileTrust.h"
#include "support/AccountRun.h"
#include "support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <regex>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quarnvel::test {
namespace {

namespace fs = std::filesystem;
using Administrator = AppsStartupAdministrator;

// A file that cannot be opened gives an empty string. On a FIFO this blocks until a writer opens
// it and returns once the last writer has closed it, which the broker thread below relies on.
std::string readAll(const std::string &path)
{
    std::stringstream bytes;
    bytes << std::ifstream(path).rdbuf();
    return bytes.str();
}

// The explicit chmod makes the mode independent of the umask. Only the last folder of the path
// gets the given owner and mode; parents created on the way keep the defaults.
void makeFolder(const std::string &path, uid_t owner, gid_t group, mode_t mode)
{
    fs::create_directories(path);
    if (::chmod(path.c_str(), mode) != 0 || ::chown(path.c_str(), owner, group) != 0)
        throw std::runtime_error("folder " + path);
}

// The temporary stream closes at the end of its statement, so the bytes are on file before mode
// and owner are set. A throw here stops the test before it runs on a plist with the wrong
// protection.
void writePlist(const std::string &path, const std::string &label)
{
    std::ofstream(path) << serializePropertyList(
        PlistValue(PlistValue::Dictionary {{"Label", label}}), PropertyListFormat::xml);
    if (::chmod(path.c_str(), 0644) != 0 || ::chown(path.c_str(), 0, 0) != 0)
        throw std::runtime_error("plist " + path);
}

// The line after the first one that starts with prefix gets extra: a step of another
// process that happens to run exactly there.
std::string inserting(const std::string &script, const std::string &prefix, const std::string &extra)
{
    // The leading newline ties the match to the start of a line, so the prefix is not found in the
    // middle of a command.
    const std::size_t at = script.find("\n" + prefix);
    // An empty result makes runAsRoot report a failure. Returning the script unchanged would let a
    // test pass without its disturbance ever having happened.
    if (at == std::string::npos)
        return {};
    const std::size_t end = script.find('\n', at + 1);
    return script.substr(0, end + 1) + extra + "\n" + script.substr(end + 1);
}

// The system folders of the path table in a root-owned temporary folder; the account's home,
// /var/lib (the launchd stand-in's system state) and the helper prefix's parent are private
// mounts of this process, so nothing is created on the host.
class AppsStartupAdministratorRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root";
        // The account has to be unprivileged: with uid 0, asAccount would drop no rights and the
        // refusals for lack of them could not be seen.
        account = accountWithHome().value_or(TestAccount {});
        if (account.uid == 0)
            GTEST_SKIP() << "no unprivileged account with a home folder";
        // Has to come before the first mount; otherwise the tmpfs mounts below would cover the
        // host's own folders.
        if (!enterPrivateMounts())
            GTEST_SKIP() << "no private mount namespace";
        base = (fs::temp_directory_path() / "quarnvel-startup-admin.XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(base.data()));
        // mkdtemp creates the folder with mode 0700. The account must be able to pass through it
        // to reach the tool, the prompt and the broker.
        ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
        // Reached before the mounts: the checkout may lie in the folder of homes they cover.
        goldenFolder = UniqueFd(::open((fs::path(__FILE__).parent_path() / "golden").c_str(),
            O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(goldenFolder);
        makeFolder(base + "/tool", 0, 0, 0755);
        tool = base + "/tool/" + AppsStartupPaths::launchctlName;
        fs::copy_file(fs::path(QUARNVEL_BINARY).parent_path() / AppsStartupPaths::launchctlName, tool);
        ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
        // The home and the system folders share one mount, as a rename into the Trash needs.
        const std::string homes = fs::path(account.home).parent_path().string();
        // For a home such as /name the parent is the root folder, and the tmpfs would then cover
        // the whole system.
        if (homes == "/")
            GTEST_SKIP() << "the account's home is not in a folder of homes";
        for (const std::string &folder :
            {homes, std::string("/var/lib"), fs::path("/" + layout.helperFolder).parent_path().string()}) {
            ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "mode=0755,size=1g"), 0) << folder;
            // Noted only after the mount has succeeded, so TearDown detaches exactly what was
            // mounted here.
            mounts.push_back(folder);
        }
        // The apostrophe is deliberate: a path that goes into a script without proper shell
        // quoting breaks the script.
        system = homes + "/sys'root";
        for (const std::string &folder : {system, system + "/Library", system + "/Library/LaunchAgents",
                 system + "/Library/LaunchDaemons"})
            makeFolder(folder, 0, 0, 0755);
        // The tmpfs hides the real home, so an empty one with the account's owner and a private
        // mode takes its place.
        makeFolder(account.home, account.uid, account.gid, 0700);
        makeFolder("/var/lib/quarnvel", 0, 0, 0755);
        home = nofollow::canonicalPath(account.home);

        configuration.home = home;
        configuration.uid = account.uid;
        // The order matters, because itemAt and scriptFor select a root by index. Index 1 is the
        // shared agents folder, in the account's gui domain but owned by root; index 2 is the
        // daemons folder, in the system domain.
        configuration.roots = {{home + "/Library/LaunchAgents", AppsStartupDomain::gui(account.uid), account.uid},
            {system + "/Library/LaunchAgents", AppsStartupDomain::gui(account.uid), 0},
            {system + "/Library/LaunchDaemons", AppsStartupDomain::system(), 0}};
        configuration.now = systemNow;
        configuration.launchctl = tool;
        // Must be set before setup is assembled from layout in the next statement.
        layout.prompt = base + "/prompt";
        setup = {system + "/Library", system + "/Library/LaunchAgents", system + "/Library/LaunchDaemons", layout, tool,
            home + "/stage"};
    }

    void TearDown() override
    {
        // Runs after a skipped or failed SetUp too, so the list may be short or empty. The newest
        // mount goes first in case it lies inside an older one, and MNT_DETACH works even while
        // something still uses the mount.
        for (auto mount = mounts.rbegin(); mount != mounts.rend(); ++mount)
            (void)::umount2(mount->c_str(), MNT_DETACH);
        if (!base.empty())
            fs::remove_all(base);
    }

    // work's text, computed in a child process of the account.
    [[nodiscard]] std::string asAccount(const std::function<std::string()> &work) const
    {
        // Close-on-exec keeps programs started by work from inheriting the write end, which would
        // hold back the end of file the parent waits for.
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return "pipe";
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe[0]);
            // Groups go first, because after the uid has changed the process may no longer change
            // them. Setting the real, effective and saved ids together leaves no way back to root.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(account.gid, account.gid, account.gid) != 0
                || ::setresuid(account.uid, account.uid, account.uid) != 0)
                ::_exit(2);
            // Text is all that gets back to the parent. An expectation that fails inside work
            // would be lost with the child, so callers return their errors as strings.
            const std::string text = work();
            (void)!::write(pipe[1], text.data(), text.size());
            ::_exit(0);
        }
        ::close(pipe[1]);
        // Read to the end before waiting: a script larger than the pipe's buffer would otherwise
        // block the child in write and the parent in waitpid.
        std::string text;
        char buffer[65536];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(pipe[0]);
        // The status is collected but not judged. A child that could not switch accounts shows up
        // as empty text.
        int status = 0;
        ::waitpid(child, &status, 0);
        return text;
    }

    // As the scan reports a plist of the root at index root.
    [[nodiscard]] AppsResult<AppsStartupItem> itemAt(const std::string &path, std::size_t root) const
    {
        const AppsStartupRoot &folder = configuration.roots[root];
        // Read from disk at the moment of the call, so the snapshot describes the file as it is
        // now and an edit made afterwards no longer matches it.
        auto plist = AppsStartupFS::readPlist(path, folder, configuration);
        if (!plist)
            return std::unexpected(plist.error());
        AppsStartupItem item;
        item.id = "launchd:" + path;
        item.url = path;
        item.displayName = plist->label;
        item.label = plist->label;
        item.domain = folder.domain;
        item.snapshot = plist->snapshot;
        // Follows the domain, not the owner: a root-owned agent from index 1 gets false here.
        item.requiresAdministrator = folder.domain.kind == AppsStartupDomain::Kind::system;
        item.canToggle = true;
        item.canRemove = true;
        return item;
    }

    [[nodiscard]] AppsStartupPlan planFor(const AppsStartupItem &item, AppsStartupAction action) const
    {
        // Carries the identity of the unchanged configuration, so a case can break the match by
        // editing either side.
        return {Uuid::random(), configuration.namespaceIdentity(), item, action, systemNow()};
    }

    // The script for the plist, built as the account, or "refused: " and the sentence.
    [[nodiscard]] std::string scriptFor(const std::string &path, std::size_t root, AppsStartupAction action,
        const std::function<void(AppsStartupPlan &, AppsStartupConfiguration &, Administrator::Setup &)> &change = {},
        const std::optional<std::string> &toolDigest = {}) const
    {
        return asAccount([&] {
            auto item = itemAt(path, root);
            if (!item)
                return "refused: " + item.error().message();
            // The plan is made before change runs, so whatever change alters contradicts a plan
            // that was valid. All of it happens on copies in the child, and nothing carries over
            // to the next call.
            AppsStartupPlan plan = planFor(*item, action);
            AppsStartupConfiguration changed = configuration;
            Administrator::Setup changedSetup = setup;
            if (change)
                change(plan, changed, changedSetup);
            const Administrator administrator(changedSetup);
            auto staged = administrator.stageTool();
            if (!staged)
                return "refused: " + staged.error().message();
            // Replaced after staging, so the script expects a digest that the staged file does not
            // have.
            if (toolDigest)
                staged->sha256 = *toolDigest;
            // Uses the original configuration, so a case that alters its copy is refused by the
            // administrator and not by this step.
            if (auto trash = startupTrash(configuration).homeFolder(); !trash)
                return std::string("refused: no Trash");
            auto text = administrator.script(plan, changed, *staged);
            return text ? *text : "refused: " + text.error().message();
        });
    }

    // Empty as long as no state has been written.
    [[nodiscard]] std::string systemState() const { return readAll("/var/lib/quarnvel/launchd/state.json"); }

    // Nothing of the run-once tool stays behind in the helper prefix.
    [[nodiscard]] bool prefixIsEmpty() const
    {
        // A prefix that was never created counts as empty, which covers scripts that stop before
        // using it.
        const std::string prefix = "/" + layout.helperFolder;
        return !fs::exists(prefix) || fs::is_empty(prefix);
    }

    TestAccount account;
    // Holds what must stay reachable beside the mounts: the tool, the prompt and the broker's
    // pipes.
    std::string base;
    std::string system;
    std::string home;
    std::string tool;
    // Kept as an open descriptor because the path to the folder may no longer lead there once the
    // mounts are in place.
    UniqueFd goldenFolder;
    std::vector<std::string> mounts;
    // Only the prompt is replaced, so scripts are tested with the production helper prefix; SetUp
    // covers its parent with a tmpfs.
    HelperLayout layout = HelperLayout::production();
    AppsStartupConfiguration configuration;
    Administrator::Setup setup;
};

// The values that vary between runs, so the rest can be compared letter by letter.
std::string normalized(std::string script, const std::vector<std::pair<std::string, std::string>> &values)
{
    // The search starts again from the beginning after each replacement. A value must therefore be
    // non-empty and must not occur in the name that replaces it, or the loop never ends.
    for (const auto &[value, name] : values) {
        for (std::size_t at; (at = script.find(value)) != std::string::npos;)
            script.replace(at, value.size(), name);
    }
    // Each removal script has a fresh UUID in its Trash folder name, which no value known
    // beforehand could match.
    return std::regex_replace(script, std::regex("Quarnvel-Startup-[0-9A-F-]{36}"), "Quarnvel-Startup-{UUID}");
}

// Compares one enable and one removal script with stored golden texts, then spoils one
// precondition per case and expects a refusal in place of a script.
TEST_F(AppsStartupAdministratorRootTest, ScriptsAreBuiltExactlyAndRefusedWhenThePlanNoLongerHolds)
{
    const std::string daemon = system + "/Library/LaunchDaemons/com.example.o'q.plist";
    const std::string agent = system + "/Library/LaunchAgents/com.example.agent.plist";
    writePlist(daemon, "com.example.daemon");
    writePlist(agent, "com.example.agent");
    struct stat daemonInfo {
    }, agentInfo {};
    ASSERT_EQ(::stat(daemon.c_str(), &daemonInfo), 0);
    ASSERT_EQ(::stat(agent.c_str(), &agentInfo), 0);
    // Device 45, inode 12 and a size of 300 bytes give "45:12:0:1:300".
    const auto identity = [](const struct stat &info) {
        return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":0:1:" + std::to_string(info.st_size);
    };
    // Goes through the open descriptor, so reading and rewriting the golden files both work while
    // the mounts cover the checkout.
    const std::string golden = "/proc/self/fd/" + std::to_string(goldenFolder.get());
    const std::string checks(AdministratorInstaller::folderChecks());
    const auto digest = [](const std::string &path) { return RootFileTrust::digest(path).value_or("none"); };
    // Pairs are applied in this order, with the shared folder checks taken out first as one block.
    // Numbers are matched together with their quotes, so uid 1000 does not also hit a size such as
    // 10002. The system path is matched without its closing quote because in the scripts the path
    // continues, for example with /Library.
    const std::vector<std::pair<std::string, std::string>> values {{checks, "{FOLDER CHECKS}\n"},
        {"check_chain " + Administrator::quoted(layout.helperFolder), "check_chain '{PREFIX}'"},
        {digest(daemon), "{DAEMON SHA}"}, {digest(agent), "{AGENT SHA}"}, {digest(tool), "{TOOL SHA}"},
        {identity(daemonInfo), "{DAEMON IDENTITY}"}, {identity(agentInfo), "{AGENT IDENTITY}"},
        {"'" + std::to_string(daemonInfo.st_dev) + "'", "'{DEVICE}'"}, {home, "{HOME}"},
        {Administrator::quoted(system).substr(0, Administrator::quoted(system).size() - 1), "'{HOMES}/sys'\\''root"},
        {"gui/" + std::to_string(account.uid), "gui/{UID}"},
        {"'" + std::to_string(account.uid) + ":" + std::to_string(account.gid) + "'", "'{UID}:{GID}'"},
        {"'" + std::to_string(account.uid) + "'", "'{UID}'"}};
    const std::string enable = scriptFor(daemon, 2, AppsStartupAction::setEnabled(true));
    const std::string removal = scriptFor(agent, 1, AppsStartupAction::remove());
    // With this variable set, the golden files are overwritten and the comparison below passes
    // against the text just written. Set it only to accept an intended change, and read the
    // resulting diff.
    if (std::getenv("QUARNVEL_WRITE_GOLDEN")) {
        std::ofstream(golden + "/startup-enable.sh") << normalized(enable, values);
        std::ofstream(golden + "/startup-removal.sh") << normalized(removal, values);
    }
    EXPECT_EQ(normalized(enable, values), readAll(golden + "/startup-enable.sh"));
    EXPECT_EQ(normalized(removal, values), readAll(golden + "/startup-removal.sh"));

    using Change = std::function<void(AppsStartupPlan &, AppsStartupConfiguration &, Administrator::Setup &)>;
    // A refusal of just "refused" accepts any refusal sentence; any other value must match the
    // whole sentence.
    struct Case {
        const char *name;
        std::string path;
        std::size_t root;
        AppsStartupAction action;
        Change change;
        std::string refusal;
    };
    const std::string invalid = Administrator::invalidPlan;
    const auto disable = AppsStartupAction::setEnabled(false);
    // Each case starts from a valid item and alters one thing, so the refusal can be traced to it.
    // The plist on disk stays as it was: "group-writable", for example, turns 0644 into 0664 only
    // in the plan's snapshot, and "root not configured" drops the daemons root at index 2.
    const Case cases[] = {
        {"fixture configuration", daemon, 2, disable,
            [&](auto &, auto &c, auto &) {
                c.fixtureRoot = base + "/QuarnvelAppsFixture-" + Uuid::random().toString();
            },
            "refused"},
        {"another namespace", daemon, 2, disable, [](auto &p, auto &, auto &) { p.namespaceIdentity = "other"; },
            invalid},
        {"no label", daemon, 2, disable, [](auto &p, auto &, auto &) { p.item.label.reset(); }, invalid},
        {"bad label", daemon, 2, disable, [](auto &p, auto &, auto &) { p.item.label = "com.example.o'q"; }, invalid},
        {"root not configured", daemon, 2, disable, [](auto &, auto &c, auto &) { c.roots.pop_back(); }, invalid},
        {"root not root-owned", daemon, 2, disable, [](auto &, auto &c, auto &) { c.roots[2].ownerUID = 1; }, invalid},
        {"root not in the path table", daemon, 2, disable,
            [&](auto &, auto &, auto &s) { s.localDaemons = system + "/Library/Other"; }, invalid},
        {"domain of another root", daemon, 2, disable,
            [&](auto &p, auto &, auto &) { p.item.domain = AppsStartupDomain::gui(account.uid); }, invalid},
        {"no snapshot", daemon, 2, disable, [](auto &p, auto &, auto &) { p.item.snapshot.reset(); }, invalid},
        {"owned by the account", daemon, 2, disable,
            [&](auto &p, auto &, auto &) { p.item.snapshot->file.uid = account.uid; }, invalid},
        {"group-writable", daemon, 2, disable, [](auto &p, auto &, auto &) { p.item.snapshot->file.mode |= 020; },
            invalid},
        {"protected", daemon, 2, disable, [](auto &p, auto &, auto &) { p.item.label = "com.apple.example"; }, invalid},
        {"changed since the scan", daemon, 2, disable, [](auto &p, auto &, auto &) { p.item.snapshot->sha256[0] ^= 1; },
            invalid},
        {"user-domain toggle", agent, 1, disable, {},
            "User-domain startup toggles do not need administrator execution."},
    };
    for (const Case &c : cases) {
        const std::string answer = scriptFor(c.path, c.root, c.action, c.change);
        if (c.refusal == "refused")
            EXPECT_TRUE(answer.starts_with("refused: ")) << c.name << ": " << answer;
        else
            EXPECT_EQ(answer, "refused: " + c.refusal) << c.name;
    }
    // The folder above the launchd folder is open to others.
    ASSERT_EQ(::chmod((system + "/Library").c_str(), 0775), 0);
    // Kept last because the looser mode stays in place. The plist and its own folder are
    // unchanged, so the refusal comes from the parent alone.
    EXPECT_EQ(scriptFor(daemon, 2, disable), "refused: A system startup parent is not protected by root ownership.");
}

// Each script as root: it acts only on the reviewed object, and proves it only by its marker.
TEST_F(AppsStartupAdministratorRootTest, TheScriptActsOnlyOnTheReviewedObjectAndProvesIt)
{
    const std::string daemon = system + "/Library/LaunchDaemons/com.example.daemon.plist";
    const std::string loaded = system + "/Library/LaunchDaemons/com.example.loaded.plist";
    const std::string agent = system + "/Library/LaunchAgents/com.example.agent.plist";
    writePlist(daemon, "com.example.daemon");
    writePlist(loaded, "com.example.loaded");
    writePlist(agent, "com.example.agent");
    // Checks after every run, successful or not, that the helper prefix has been cleared.
    const auto runAsRoot = [&](const std::string &script) {
        EXPECT_FALSE(script.empty() || script.starts_with("refused: ")) << script;
        const AccountRun run = runAs(0, 0, {"/bin/sh", "-c", script});
        EXPECT_TRUE(prefixIsEmpty());
        return run;
    };
    // The first field is a constant 0 and not the run's exit code, so the verdict has to come from
    // the script's output alone.
    const auto receipt = [](const AccountRun &run, AppsStartupAction action) {
        AppsStartupPlan plan;
        plan.action = action;
        return Administrator::receipt(plan, {0, run.output});
    };

    // A daemon turned off and on, launchd confirming each.
    for (const bool enable : {false, true}) {
        const auto action = AppsStartupAction::setEnabled(enable);
        const AccountRun run = runAsRoot(scriptFor(daemon, 2, action));
        EXPECT_EQ(run.exitCode, 0) << run.output << run.error;
        const auto result = receipt(run, action);
        EXPECT_TRUE(result.succeeded);
        EXPECT_EQ(result.status, enable ? AppsStartupStatus::enabled : AppsStartupStatus::disabled);
        // The state records whether a label is disabled, so turning the daemon on is stored as
        // false.
        EXPECT_NE(systemState().find(enable ? "\"com.example.daemon\": false" : "\"com.example.daemon\": true"),
            std::string::npos)
            << systemState();
    }
    // Turned on once up front, so the blocks below disable and remove a daemon that launchd has
    // already handled.
    EXPECT_EQ(runAsRoot(scriptFor(loaded, 2, AppsStartupAction::setEnabled(true))).exitCode, 0);

    // Edited after the script was built: nothing changes.
    {
        // The script has to be built before the edit, so that it carries the digest of the old
        // bytes. The appended newline alters size and digest but leaves the label alone.
        const std::string script = scriptFor(daemon, 2, AppsStartupAction::setEnabled(false));
        std::ofstream(daemon, std::ios::app) << "\n";
        const std::string before = systemState();
        const AccountRun run = runAsRoot(script);
        // Status 78 is expected in the three blocks that stop on a mismatch, 79 in the two
        // removals that fail at launchd or after the move.
        EXPECT_EQ(run.exitCode, 78) << run.error;
        EXPECT_FALSE(receipt(run, AppsStartupAction::setEnabled(false)).succeeded);
        EXPECT_EQ(systemState(), before);
    }
    // A staged tool whose digest is not the passed one: nothing runs.
    {
        const std::string before = systemState();
        const AccountRun run
            = runAsRoot(scriptFor(loaded, 2, AppsStartupAction::setEnabled(false), {}, std::string(64, '0')));
        EXPECT_EQ(run.exitCode, 78) << run.error;
        EXPECT_EQ(systemState(), before);
    }
    // launchd cannot let go of the job: the removal stops before the move.
    {
        const std::string script = scriptFor(loaded, 2, AppsStartupAction::remove());
        const std::string state = "/var/lib/quarnvel/launchd";
        // File modes do not stop root from writing, but a read-only mount does. The folder is
        // first bound onto itself to become a mount of its own, since the read-only flag takes
        // effect only in the remount that follows.
        ASSERT_EQ(::mount(state.c_str(), state.c_str(), nullptr, MS_BIND, nullptr), 0);
        ASSERT_EQ(::mount(nullptr, state.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
        const AccountRun run = runAsRoot(script);
        (void)::umount2(state.c_str(), MNT_DETACH);
        EXPECT_EQ(run.exitCode, 79) << run.error;
        EXPECT_TRUE(fs::exists(loaded));
        // With the plist still in place, the receipt must not claim a destination in the Trash.
        EXPECT_EQ(receipt(run, AppsStartupAction::remove()).destination, std::nullopt);
    }
    // The captured file differs after the move: the receipt still says where it is.
    {
        // The shell expands $base when the script runs, so the extra byte lands in the plist just
        // moved, after the earlier checks and before the final one.
        const std::string script = inserting(
            scriptFor(loaded, 2, AppsStartupAction::remove()), "/usr/bin/mv -n ", "printf x >> \"./$base\"");
        const AccountRun run = runAsRoot(script);
        EXPECT_EQ(run.exitCode, 79) << run.error;
        const auto result = receipt(run, AppsStartupAction::remove());
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.message,
            "The system plist is preserved in Trash, but final administrator verification failed. Refresh before "
            "retrying.");
        // An assertion, because the following lines dereference the destination.
        ASSERT_TRUE(result.destination);
        EXPECT_TRUE(result.destination->starts_with(home + "/.local/share/Trash/files/Quarnvel-Startup-"));
        EXPECT_TRUE(fs::is_regular_file(*result.destination));
        EXPECT_FALSE(fs::exists(loaded));
    }
    // The new folder swapped for a link to a root-owned folder between its creation and the
    // change into it: the script stops and the link's target is not handed to the account.
    {
        const std::string target = base + "/target";
        makeFolder(target, 0, 0, 0700);
        // The added line removes the folder the script has just made and puts a link of the same
        // name in its place.
        const std::string script
            = inserting(scriptFor(agent, 1, AppsStartupAction::remove()), "/usr/bin/mkdir -m 0700 ",
                "/usr/bin/rmdir \"./$folder\" && /usr/bin/ln -s " + Administrator::quoted(target) + " \"./$folder\"");
        const AccountRun run = runAsRoot(script);
        EXPECT_EQ(run.exitCode, 78) << run.error;
        struct stat info { };
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        // A change of owner made through the link would show here as the account's uid.
        EXPECT_EQ(info.st_uid, 0u);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_TRUE(fs::is_empty(target));
        EXPECT_TRUE(fs::exists(agent));
    }
}

// As the application wires it: the execution engine hands a root-owned agent to the
// administrator, whose prompt runs the script as root, from plan to receipt.
TEST_F(AppsStartupAdministratorRootTest, TheExecutionEngineRemovesARootOwnedAgentThroughThePrompt)
{
    const std::string agent = system + "/Library/LaunchAgents/com.example.agent.plist";
    writePlist(agent, "com.example.agent");
    // The prompt hands its script to this process, which runs it as root and answers.
    const std::string broker = base + "/broker";
    // The prompt runs with the account's rights, so the folder and both pipes must belong to the
    // account.
    makeFolder(broker, account.uid, account.gid, 0700);
    for (const std::string name : {"/request", "/reply"}) {
        ASSERT_EQ(::mkfifo((broker + name).c_str(), 0600), 0);
        ASSERT_EQ(::chown((broker + name).c_str(), account.uid, account.gid), 0);
    }
    std::ofstream(layout.prompt)
        << "#!/bin/sh\n[ \"$1\" = /bin/sh ] && [ \"$2\" = -c ] || exit 9\nprintf '%s' \"$3\" > "
        << Administrator::quoted(broker + "/request") << "\nexec /bin/cat " << Administrator::quoted(broker + "/reply")
        << "\n";
    ASSERT_EQ(::chmod(layout.prompt.c_str(), 0755), 0);
    // Written by the broker thread and read only after join, so it needs no lock.
    std::string rootError;
    std::thread root([&] {
        const std::string script = readAll(broker + "/request");
        // Nothing was requested. Opening the reply pipe now would block for good, as no prompt is
        // there to read it.
        if (script.empty())
            return;
        const AccountRun run = runAs(0, 0, {"/bin/sh", "-c", script});
        rootError = std::to_string(run.exitCode) + " " + run.error;
        std::ofstream(broker + "/reply") << run.output;
    });

    const std::string answer = asAccount([&] {
        auto item = itemAt(agent, 1);
        if (!item)
            return item.error().message();
        // Built inside the child, so planning, staging and the prompt all run with the account's
        // rights, and only the broker thread acts as root.
        const auto engine = AppsStartupExecution::production(std::make_shared<Administrator>(setup), configuration);
        const auto plan = engine->makePlan(*item, AppsStartupAction::remove());
        const auto result = plan ? engine->execute(*plan) : std::unexpected(plan.error());
        if (!result)
            return result.error().message();
        // One line holds verdict, destination and message, with "-" for a missing destination, so
        // a single pattern can check them all.
        return std::string(result->succeeded ? "ok " : "failed ") + result->destination.value_or("-") + " "
            + result->message;
    });
    {
        // Unblocks the broker when the prompt never ran.
        const int unblock = ::open((broker + "/request").c_str(), O_WRONLY | O_NONBLOCK);
        // If the broker is still waiting, this open and close gives it an end of file. If no
        // reader is left, the non-blocking open fails at once and there is nothing to release.
        if (unblock >= 0)
            ::close(unblock);
    }
    // Must come before the first assertion: a failed one returns from the test, and destroying a
    // thread that has not been joined ends the process.
    root.join();
    const std::string trash = home + "/.local/share/Trash";
    // The matches point into answer, which therefore has to outlive them.
    std::smatch found;
    ASSERT_TRUE(std::regex_match(answer, found,
        std::regex("ok (" + trash
            + "/files/(Quarnvel-Startup-[0-9A-F-]{36})/com\\.example\\.agent\\.plist) Moved the "
              "system startup plist to Trash; its persistent service manager override was preserved\\.")))
        << answer << "\n"
        << rootError;
    // Group 1 is the full path of the trashed plist, group 2 the Quarnvel-Startup folder around
    // it, which also names the .trashinfo file.
    const std::string destination = found[1];
    const std::string folder = found[2];
    EXPECT_FALSE(fs::exists(agent));
    struct stat info { };
    ASSERT_EQ(::stat(destination.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u); // the plist itself stays root-owned
    ASSERT_EQ(::stat((trash + "/files/" + folder).c_str(), &info), 0);
    // The enclosing folder is handed to the account although the plist inside is not.
    EXPECT_EQ(info.st_uid, account.uid);
    EXPECT_NE(readAll(trash + "/info/" + folder + ".trashinfo").find("Path="), std::string::npos);
    EXPECT_TRUE(prefixIsEmpty());

    // Recover cannot put the root-owned plist back with the account's rights, and says why.
    const std::string putBack = asAccount([&] {
        // The entry is filled in by hand from the removal's result, so this step tests putting
        // back alone and needs no journal written earlier.
        RecoveryEntry entry;
        entry.id = Uuid::random();
        entry.original = agent;
        entry.trashed = destination;
        entry.feature = "Startup";
        const auto restored = RecoveryJournal::putBack(
            entry, home + "/Recovery.json", TrashLocation(trash, account.uid, "/proc/self/mountinfo"));
        return restored ? std::string("restored") : message(restored.error());
    });
    EXPECT_EQ(putBack, "Only an administrator can put it back: its original folder belongs to another account.");
    // A refused restore must leave the plist in the Trash and create nothing at the original path.
    EXPECT_TRUE(fs::exists(destination));
    EXPECT_FALSE(fs::exists(agent));
}

} // namespace
} // namespace quarnvel::test
