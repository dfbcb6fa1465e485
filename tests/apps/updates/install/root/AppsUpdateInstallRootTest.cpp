/*
 * Runs the update installer end to end as an unprivileged account, starting from a root test
 * process. The fixture hides the real homes under a private tmpfs, and asAccount forks a child
 * that drops to the account and sends its findings back as text. The parent keeps the HTTPS server
 * running, compares that text line by line with a table of cases and then checks which paths were
 * requested. Assertions stay in the parent, because a failure recorded in the child would be lost
 * with it.
 */
#include "../ZipWriterFixture.h"
#include "apps/updates/check/AppsUpdateCheckFixture.h"
#include "apps/updates/check/AppsUpdateInstaller.h"
#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/check/AppsUpdatePlan.h"
#include "apps/updates/install/AppsUpdateExecution.h"
#include "apps/updates/install/AppsUpdateInstallSystem.h"
#include "apps/updates/install/AppsUpdateMachO.h"
#include "foundation/Sha256.h"
#include "support/AccountRun.h"
#include "support/HttpsTestServer.h"
#include "support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bundle metadata and the test verifier share this identifier, so the signing identity matches the
// application.
const std::string viewerID = "com.example.viewer";

// A missing file yields an empty string, which the Trash check below then reports as "no info".
std::string readAll(const std::string &path)
{
    std::stringstream bytes;
    bytes << std::ifstream(path).rdbuf();
    return bytes.str();
}

std::string upperCase(std::string text)
{
    // The unsigned char parameter keeps bytes above 127 from reaching toupper as negative values,
    // which would be undefined.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// A thin arm64 executable header: enough for the processor check.
std::string arm64Executable()
{
    std::string bytes(32, '\0');
    const std::uint32_t words[] = {0xFEEDFACF, machOArm64};
    // Each word is written low byte first whatever the host's byte order, so 0xFEEDFACF becomes CF
    // FA ED FE at offset 0 and the processor type follows at offset 4.
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(4 * w + i)] = static_cast<char>((words[w] >> (8 * i)) & 0xFF);
    return bytes;
}

std::string infoPlist(const std::string &version)
{
    return serializePropertyList(PlistValue(PlistValue::Dictionary {{"CFBundleIdentifier", viewerID},
                                     {"CFBundleShortVersionString", version}, {"CFBundleExecutable", "main"}}),
        PropertyListFormat::xml);
}

// The executable's path must agree with the CFBundleExecutable value in infoPlist. Each stream is
// a temporary that closes at the end of its statement, so the file is complete before its
// permissions change.
void writeBundle(const std::string &bundle, const std::string &version)
{
    fs::create_directories(bundle + "/Contents/MacOS");
    std::ofstream(bundle + "/Contents/Info.plist") << infoPlist(version);
    std::ofstream(bundle + "/Contents/MacOS/main", std::ios::binary) << arm64Executable();
    fs::permissions(bundle + "/Contents/MacOS/main", fs::perms(0755));
}

std::string viewerZip()
{
    ZipEntrySpec main = zipFile("Viewer.app/Contents/MacOS/main", arm64Executable());
    // zipFile defaults to 0100644, so the execute bits have to be set for the program inside the
    // bundle.
    main.mode = 0100755;
    return zipArchive(
        {zipFolder("Viewer.app"), zipFolder("Viewer.app/Contents"),
            zipFile("Viewer.app/Contents/Info.plist", infoPlist("2.0")), zipFolder("Viewer.app/Contents/MacOS"), main})
        .bytes;
}

// Accepts every test bundle as signed by one team under the viewer's identifier.
CodeSignatureChecker testVerifier()
{
    // The answers ignore the path they are asked about, so the old and the new bundle always
    // appear to share identifier, requirement and team.
    CodeSignatureChecker checker;
    checker.validate = [](const std::string &) -> std::expected<void, CodeSignatureFailure> { return {}; };
    checker.signingIdentifier = [](const std::string &) { return std::optional<std::string>(viewerID); };
    checker.designatedRequirement = [](const std::string &) { return std::optional<std::string>("anchor team"); };
    checker.validateRequirement
        = [](const std::string &, const std::string &) -> std::expected<void, CodeSignatureFailure> { return {}; };
    checker.teamIdentifier = [](const std::string &) { return std::optional<std::string>("TEAM1"); };
    checker.verifies = true;
    return checker;
}

// The account's home on a private tmpfs over its folder of homes, so the production
// configuration of that account (its home from the password database, its approved folders,
// its Trash and cache) lives in memory this test process alone sees.
class AppsUpdateInstallRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root";
        account = accountWithHome().value_or(TestAccount {});
        if (account.uid == 0)
            GTEST_SKIP() << "no unprivileged account with a home folder";
        // The namespace must be private before the tmpfs is mounted, or the mount would cover the
        // real homes for the whole machine.
        if (!enterPrivateMounts())
            GTEST_SKIP() << "no private mount namespace";
        // A home such as /home/name gives /home. A home directly under the root gives "/", and a
        // tmpfs there would hide the whole file tree.
        homes = fs::path(account.home).parent_path().string();
        if (homes == "/")
            GTEST_SKIP() << "the account's home is not in a folder of homes";
        ASSERT_EQ(::mount("tmpfs", homes.c_str(), "tmpfs", 0, "mode=0755,size=256m"), 0) << homes;
        // TearDown also runs after a skip or a failed assertion in SetUp, so this records whether
        // there is a mount to undo.
        mounted = true;
        fs::create_directories(account.home + "/Applications");
        // Root has just created both folders on the empty tmpfs; without the change of owner the
        // account could not write in its own home.
        for (const std::string &folder : {account.home, account.home + "/Applications"})
            ASSERT_EQ(::chown(folder.c_str(), account.uid, account.gid), 0);
        ASSERT_EQ(::chmod(account.home.c_str(), 0700), 0);
        ASSERT_TRUE(server.started()) << "the loopback HTTPS server did not start (openssl missing?)";
        // The account reads the throwaway authority's certificate.
        ASSERT_EQ(::chmod(fs::path(server.certificateAuthority()).parent_path().c_str(), 0755), 0);
    }

    void TearDown() override
    {
        // A detaching unmount takes effect even if something still holds a file open below the
        // folder.
        if (mounted)
            (void)::umount2(homes.c_str(), MNT_DETACH);
    }

    // work's text, computed in a child process of the account with the account's own
    // environment; the loopback server keeps answering from this process.
    [[nodiscard]] std::string asAccount(const std::function<std::string()> &work) const
    {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return "pipe";
        // Buffered output is flushed first so that the child does not inherit a copy it could
        // print a second time.
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe[0]);
            // Groups go first and the user last, because after giving up uid 0 the process may no
            // longer change its groups. Real, effective and saved ids are all set, so the child
            // cannot return to root.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(account.gid, account.gid, account.gid) != 0
                || ::setresuid(account.uid, account.uid, account.uid) != 0)
                ::_exit(2);
            ::setenv("HOME", account.home.c_str(), 1);
            // With these unset, folders follow from HOME instead of from whatever root's
            // environment named.
            for (const char *name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR"})
                ::unsetenv(name);
            const std::string text = work();
            (void)!::write(pipe[1], text.data(), text.size());
            ::_exit(0);
        }
        ::close(pipe[1]);
        // The parent reads to the end of the pipe before it waits. Waiting first could hang, since
        // a child with more text than the pipe holds would block in write. End of file arrives
        // because the parent has closed its own write end.
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(pipe[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that was killed or left with a non-zero status gets a prefix no expected line
        // has, so the comparison fails and shows what arrived.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "child failed: " + text;
    }

    // The unprivileged user that asAccount turns into.
    TestAccount account;
    // Parent folder of the account's home, and the mount point of the tmpfs.
    std::string homes;
    bool mounted = false;
    HttpsTestServer server;
};

// The whole sequence with the account's production configuration and wiring; only the code
// signatures (a test verifier) and the transport (the loopback server) are the test's.
TEST_F(AppsUpdateInstallRootTest, InstallsAReviewedZipAndCleansUpOnEveryPath)
{
    const std::string zip = viewerZip();
    HttpsRoute route;
    route.body = zip;
    server.route("/Viewer.zip", route);
    server.route("/Viewer.ZIP", route);
    route.body = "not a zip";
    server.route("/broken.zip", route);
    // The route announces 1 MiB but stalls after 64 KiB, which leaves the download unfinished when
    // the cancellation comes.
    route.generatedBytes = 1 << 20;
    route.stallAfter = 64 << 10;
    server.route("/stalled.zip", route);

    const std::string app = account.home + "/Applications/Viewer.app";
    const std::string appPage = "file://" + app;
    const std::string finish = " Finish the update with the app’s own updater or download page.";
    const std::string brokenZip = "The ZIP update is not a bounded owned regular file.";
    // A success shows the new version in place, exactly one backup of version 1.0 in the Trash
    // with a usable info file, and no page opened.
    const std::string updated = "updated: Updated to 2.0. The previous version was moved to the Trash. | installed 2.0 "
                                "| trash .Viewer.app.QuarnvelBackup 1.0 info | opened -";
    // Any other outcome must leave version 1.0 installed and the Trash empty; only the opened page
    // may vary.
    const auto kept = [](const std::string &outcome, const std::string &opened = "-") {
        return outcome + " | installed 1.0 | trash - | opened " + opened;
    };
    enum class Checksum { none, lower, upper };
    // Unscoped because the progress callback compares it with a number; the enumerators must stay
    // in the order of the progress steps.
    enum Cancel { never, downloading, verifying, installing };
    struct Case {
        std::string name;
        std::string path;
        Checksum checksum = Checksum::none;
        std::string homepage; // empty: none, so the hand-off page is the app itself
        bool opens = true; // what opening the page reports
        Cancel cancel = never;
        std::chrono::seconds age {0}; // of the plan
        // When set, the checker from the production configuration stays in place of the test
        // verifier.
        bool productionSignatures = false;
        std::string expected;
    };
    // Order matters twice: output lines are matched to cases by position, and the list of
    // requested paths at the end follows the same sequence.
    const Case cases[] = {
        {"a ZIP with its checksum", "/Viewer.zip", Checksum::lower, {}, true, never, 0s, false, updated},
        {"an upper-case extension without checksum", "/Viewer.ZIP", Checksum::none, {}, true, never, 0s, false,
            updated},
        {"a plan exactly an hour old", "/Viewer.zip", Checksum::none, {}, true, never, 3600s, false, updated},
        {"an upper-case checksum, the app not opened", "/Viewer.zip", Checksum::upper, {}, false, never, 0s, false,
            kept("failed: The downloaded update failed its checksum check.", appPage)},
        {"a broken ZIP handed to its page", "/broken.zip", Checksum::none, "https://updates.test/viewer", true, never,
            0s, false, kept("opened: " + brokenZip + finish, "https://updates.test/viewer")},
        {"a broken ZIP handed to the app", "/broken.zip", Checksum::none, {}, true, never, 0s, false,
            kept("opened: " + brokenZip + finish, appPage)},
        {"a broken ZIP whose page is not public HTTPS", "/broken.zip", Checksum::none, "http://updates.test/viewer",
            true, never, 0s, false, kept("failed: " + brokenZip)},
        {"cancelled while downloading", "/stalled.zip", Checksum::none, "https://updates.test/viewer", true,
            downloading, 0s, false, kept("cancelled")},
        {"cancelled while verifying", "/Viewer.zip", Checksum::lower, "https://updates.test/viewer", true, verifying,
            0s, false, kept("cancelled")},
        {"cancelled before the swap", "/Viewer.zip", Checksum::none, "https://updates.test/viewer", true, installing,
            0s, false, kept("cancelled")},
        {"a plan older than an hour", "/Viewer.zip", Checksum::none, {}, true, never, 3601s, false,
            kept("failed: The reviewed application is no longer eligible for replacement.")},
        // Linux's checker proves no signature, so the installer never takes the update.
        {"the production code-signature checker", "/Viewer.zip", Checksum::none, {}, true, never, 0s, true,
            kept("failed: This update must be finished with its original updater.")},
    };
    const std::string digest = sha256Hex(zip);

    // The lambda runs in the forked child on a copy of this memory. It can read the cases and the
    // digest by reference, but its changes never reach the parent, so everything worth checking
    // goes into the returned text.
    const std::string outcomes = asAccount([&] {
        // Built inside the child so that it picks up the account's identity and environment rather
        // than root's.
        auto system = AppsUpdateInstallSystem::production();
        if (!system)
            return "no production system: " + system.error().message() + "\n";
        system->loader.transport = server.transport();
        const std::string &temporary = system->policy.temporaryFolder;
        std::string text;
        for (const Case &c : cases) {
            // An earlier success leaves version 2.0 and a backup behind, so each case starts again
            // from a fresh 1.0 bundle and no Trash.
            fs::remove_all(app);
            fs::remove_all(account.home + "/.local/share/Trash");
            writeBundle(app, "1.0");
            AppsUpdateInstaller installer;
            installer.configuration = AppsConfiguration::production();
            installer.environment = AppsUpdateEnvironment::production();
            if (!c.productionSignatures)
                installer.configuration.environment.codeSignatures = testVerifier();
            // A frozen time makes the plan's age exact, so 3600 seconds can pass while 3601 is
            // refused.
            installer.environment.now = [] { return clock; };
            std::vector<std::string> opened;
            installer.environment.open = AppsUpdateOpen([](const AppsUpdateURL &) { return true; },
                [&](const AppsUpdateURL &page) {
                    // The page is recorded before the answer is given, so a refused opening still
                    // shows up: the upper-case checksum case expects the app's page and yet a
                    // failure.
                    opened.push_back(page.text());
                    return c.opens;
                });

            AppsUpdateEntry entry;
            entry.id = app;
            entry.application = inventoried(app, installer.configuration);
            // Measured after writeBundle, so the snapshot describes the very bundle that is about
            // to be replaced.
            entry.application.snapshot = AppsFS::measure(app, installer.configuration).value().snapshot;
            entry.status = AppsUpdateCheckStatus::available;
            entry.installedVersion = "1.0";
            entry.availableVersion = "2.0";
            AppsUpdateSource &source = entry.source.emplace();
            source.kind = AppsUpdateSourceKind::electron;
            source.downloadURL = AppsUpdateURL::parse("https://updates.test" + c.path);
            source.appURL = app;
            if (!c.homepage.empty())
                source.homepage = AppsUpdateURL::parse(c.homepage);
            if (c.checksum != Checksum::none)
                source.artifactSHA256 = c.checksum == Checksum::lower ? digest : upperCase(digest);
            // A refused plan ends the run early; the lines of the remaining cases are then missing
            // and their comparisons fail too.
            auto plan = AppsUpdateExecution {installer.configuration, installer.environment}.plan(entry);
            if (!plan)
                return text + c.name + ": not planned: " + plan.error().message() + "\n";
            // Ageing is done by moving the creation time back, after planning has succeeded.
            plan->createdAt = plan->createdAt - c.age;

            std::stop_source stop;
            const auto progress = [&](const AppsUpdateInstallProgress &step) {
                // Step index 0 plus 1 equals downloading, index 1 gives verifying and index 2
                // gives installing. The value never is 0, which no step can reach, so those cases
                // run to their end.
                if (static_cast<int>(step.index()) + 1 == c.cancel)
                    stop.request_stop();
            };
            const auto result = installer.install(*plan, *system, progress, stop.get_token());
            std::string outcome;
            // Cancellation is told apart from other errors and reported without its message; a
            // result with a status other than updated counts as a page handed over.
            if (result)
                outcome = (result->status == AppsUpdateExecutionStatus::updated ? "updated: " : "opened: ")
                    + result->message;
            else
                outcome = result.error().apps() && result.error().apps()->isCancelled()
                    ? "cancelled"
                    : "failed: " + result.error().message();
            // The version is read back from disk, so the line shows what is really installed and
            // not what the result claims.
            const auto info = AppsUpdateParsing::info(app);
            // The default iterator merely gives both branches one type; it is not touched below
            // unless info was read.
            const auto version
                = info ? info->find("CFBundleShortVersionString") : PlistValue::Dictionary::const_iterator {};
            outcome += " | installed " + (info && version != info->end() ? *version->second.get<std::string>() : "-");
            // What went to the Trash: the backup, its version, and an info file that puts it back where it was.
            std::string trashed;
            const std::string trash = account.home + "/.local/share/Trash";
            // Most cases create no Trash, and a directory iterator throws on a missing folder.
            if (fs::exists(trash + "/files"))
                for (const auto &file : fs::directory_iterator(trash + "/files")) {
                    const std::string name = file.path().filename().string();
                    const auto backup = AppsUpdateParsing::info(file.path().string());
                    const auto old = backup ? backup->find("CFBundleShortVersionString")
                                            : PlistValue::Dictionary::const_iterator {};
                    const std::string record = readAll(trash + "/info/" + name + ".trashinfo");
                    // The name is cut at its first hyphen, which drops a suffix the table could
                    // not predict; a name without one stays whole. The info file must hold a
                    // complete Path line naming the backup beside the app, hence the line breaks
                    // on both sides, while for the deletion date its presence is enough.
                    trashed += name.substr(0, name.find('-')) + " "
                        + (backup && old != backup->end() ? *old->second.get<std::string>() : "?")
                        + (record.find("\nPath=" + account.home + "/Applications/" + name + "\n") != std::string::npos
                                    && record.find("\nDeletionDate=") != std::string::npos
                                ? " info"
                                : " no info");
                }
            outcome += " | trash " + (trashed.empty() ? "-" : trashed);
            std::string pages;
            for (const std::string &page : opened)
                pages += (pages.empty() ? "" : " ") + page;
            outcome += " | opened " + (pages.empty() ? "-" : pages);
            // Nothing the installer made stays: no artefact folder, no stage or backup beside the app.
            std::string leftovers;
            // Both the temporary folder and the applications folder are searched. No expected line
            // has a "left" part, so a single stray file fails its case and is named in the
            // message.
            for (const std::string &folder : {temporary, account.home + "/Applications"})
                for (const auto &entry : fs::directory_iterator(folder))
                    if (entry.path() != app)
                        leftovers += " " + entry.path().filename().string();
            if (!leftovers.empty())
                outcome += " | left" + leftovers;
            text += c.name + ": " + outcome + "\n";
        }
        return text;
    });

    std::istringstream lines(outcomes);
    for (const Case &c : cases) {
        // If the child returned too few lines, this stays empty and the comparison fails for that
        // case.
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, c.name + ": " + c.expected);
    }
    std::string rest;
    // Surplus text, such as a message spanning several lines, is caught here.
    EXPECT_FALSE(std::getline(lines, rest)) << rest;
    // Refusals before the artefact folder download nothing.
    std::vector<std::string> paths;
    for (const HttpsRequest &request : server.requests())
        paths.push_back(request.path);
    // Twelve cases make ten requests: the plan that is too old and the one with production
    // signatures are refused before any download.
    EXPECT_EQ(paths,
        (std::vector<std::string> {"/Viewer.zip", "/Viewer.ZIP", "/Viewer.zip", "/Viewer.zip", "/broken.zip",
            "/broken.zip", "/broken.zip", "/stalled.zip", "/Viewer.zip", "/Viewer.zip"}));
}

// The folder the app sits in may be root's, as a shared applications folder is, but never
// another account's, even when this account may write there.
TEST_F(AppsUpdateInstallRootTest, SwapsOnlyInAFolderOfThisAccountOrRoot)
{
    struct Case {
        std::string folder;
        uid_t owner;
        std::string expected;
    };
    // The two cases differ in the folder's owner alone; group and permissions are the same.
    const Case cases[] = {
        {"Shared", 0, "Updated to 2.0. The previous version was moved to the Trash. | installed 2.0"},
        {"Foreign", 65534, "The application folder is not owned and writable by this account. | installed 1.0"},
    };
    for (const Case &c : cases) {
        const std::string folder = account.home + "/Applications/" + c.folder;
        // Done by root before the privileges are dropped, since the account could not give a
        // folder away.
        ASSERT_TRUE(fs::create_directory(folder));
        ASSERT_EQ(::chown(folder.c_str(), c.owner, account.gid), 0);
        // The account's group has write permission, so the account can create the bundle in both
        // folders and a refusal must come from the ownership rule, not from a failed write.
        ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
    }
    const std::string outcomes = asAccount([&] {
        std::string text;
        writeBundle(account.home + "/Candidate/Viewer.app", "2.0");
        for (const Case &c : cases) {
            const std::string app = account.home + "/Applications/" + c.folder + "/Viewer.app";
            writeBundle(app, "1.0");
            AppsUpdateInstaller installer;
            installer.configuration = AppsConfiguration::production();
            installer.configuration.environment.codeSignatures = testVerifier();
            // The plan is put together by hand and replace is called directly, so neither the
            // download nor the planning step takes part.
            AppsUpdatePlan plan;
            plan.entry.application = inventoried(app, installer.configuration);
            plan.entry.application.snapshot = AppsFS::measure(app, installer.configuration).value().snapshot;
            plan.entry.installedVersion = "1.0";
            plan.entry.source = AppsUpdateSource {};
            // The digest and the current time match the bundle just written, which leaves the
            // folder's owner as the difference between the cases.
            plan.metadataDigest = plan.entry.application.metadataDigest.value_or("");
            plan.createdAt = installer.environment.now();
            const auto result = installer.replace(plan, account.home + "/Candidate/Viewer.app");
            const auto info = AppsUpdateParsing::info(app);
            const auto version
                = info ? info->find("CFBundleShortVersionString") : PlistValue::Dictionary::const_iterator {};
            // Success and failure both contribute their message, followed by the version found on
            // disk: 1.0 shows that the refused swap changed nothing.
            text += (result ? result->message : result.error().message()) + " | installed "
                + (info && version != info->end() ? *version->second.get<std::string>() : "-") + "\n";
        }
        return text;
    });
    std::istringstream lines(outcomes);
    for (const Case &c : cases) {
        std::string line;
        // Lines are again paired with cases by position.
        std::getline(lines, line);
        EXPECT_EQ(line, c.expected) << c.folder;
    }
}

} // namespace
} // namespace quarnvel::test
