/*
 * Runs the helper's command line as root on behalf of an ordinary account, and checks its replies,
 * exit status and journal files. The fixture prepares the journal, an empty sysfs tree and a live
 * client process, then points the production context at them. Each test enters private mounts
 * before it builds the fixture, so the journal's mount stays out of the rest of the system. The
 * second test spoils one part of the journal at a time and expects a refusal.
 */
#include "RootJournal.h"
#include "desktoptools/helper/DesktopToolsCLI.h"
#include "support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel {
namespace {

constexpr uid_t account = 54'321;

// The production wiring with the journal on a root-only file system private to this
// process, an empty sysfs tree, and a client process of the invoking account.
struct RootHelper {
    // Declared first because root and mounted below are initialised from it.
    test::RootJournal journalFolder {account};
    const test::TemporaryFolder &root = journalFolder.root;
    const bool mounted = journalFolder.mounted;
    pid_t client = -1;
    std::string output;

    RootHelper()
    {
        root.makeFolder("sys");
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        client = ::fork();
        if (client == 0) {
            ::close(ready[0]);
            // The group changes first: once setuid has given up root, setgid would no longer be
            // permitted.
            if (::setgid(account) == 0 && ::setuid(account) == 0) {
                ::close(ready[1]);
                ::pause();
            }
            ::_exit(1);
        }
        // The pipe closes once the child has taken the account.
        ::close(ready[1]);
        // The read ends when no write end is open, which is why the parent closes its own copy
        // first. It also ends if the child cannot take the account and exits, so the constructor
        // does not hang.
        char byte = 0;
        (void)::read(ready[0], &byte, 1);
        ::close(ready[0]);
    }
    ~RootHelper()
    {
        ::kill(client, SIGKILL);
        ::waitpid(client, nullptr, 0);
    }
    [[nodiscard]] std::string journal() const { return journalFolder.folder(); }
    [[nodiscard]] DesktopToolsCLI::Context context()
    {
        DesktopToolsCLI::Context context = DesktopToolsCLI::Context::production();
        context.sudoUID = std::to_string(account);
        context.layout.stateFolder = journal();
        context.layout.runtimeFolder = root / "run";
        context.layout.sysfsRoot = root / "sys";
        // Built only after the layout's folders are replaced, since it is made from that layout.
        context.machine = DesktopToolsMachine::forLayout(context.layout);
        // The function refers to this fixture, so the context must not be used after the fixture
        // is gone.
        context.output = [this](std::string_view text) { output += text; };
        return context;
    }
    int run(const std::string &action)
    {
        // Keeps only the latest reply, so that output parses as a single JSON document.
        output.clear();
        const std::vector<std::string> line {"helper", "--quarnvel-desktop-request", action,
            "6F1C2B3A-1D2E-4F50-8A6B-7C8D9E0F1A2B", std::to_string(client), "86400", "0"};
        // A result of -1 means that the line was not taken as a helper request, which differs from
        // success (0) and refusal (78).
        return DesktopToolsCLI::runIfRequested(line, context()).value_or(-1);
    }
};

TEST(DesktopToolsHelperRoot, RequestsUnderARootOnlyJournal)
{
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    RootHelper helper;
    ASSERT_TRUE(helper.mounted);
    // With an empty journal there is nothing to undo, and restoring still counts as success.
    EXPECT_EQ(helper.run("restoreAll"), 0) << helper.output;
    const auto reply = nlohmann::json::parse(helper.output);
    EXPECT_EQ(reply["message"], "The captured control state was restored.");
    EXPECT_EQ(reply["awakeActive"], false);
    EXPECT_EQ(reply["fanMode"], "auto");
    EXPECT_EQ(reply["batteryMode"], "off");
    EXPECT_EQ(helper.run("inspect"), 0) << helper.output;

    struct stat lock { };
    ASSERT_EQ(::stat((helper.journal() + "/lock").c_str(), &lock), 0);
    // The request is made for another account, but the lock must belong to root and be closed to
    // everyone else.
    EXPECT_EQ(lock.st_uid, 0u);
    EXPECT_EQ(lock.st_mode & 07777, 0600u);

    // Without a guardian, no start; the journal stays empty.
    EXPECT_EQ(helper.run("awakeStart"), 78);
    EXPECT_NE(helper.output.find("\"succeeded\":false"), std::string::npos);
    EXPECT_EQ(::access((helper.journal() + "/leases.json").c_str(), F_OK), -1);
}

TEST(DesktopToolsHelperRoot, UnsafeJournalsFailClosed)
{
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    // Does nothing and succeeds, so an error from withStore must come from opening the journal.
    const auto body = [](DesktopToolsCLI::Held &) -> DesktopToolsResult<void> { return {}; };
    {
        RootHelper helper;
        ASSERT_EQ(::chmod(helper.journal().c_str(), 0755), 0);
        EXPECT_EQ(DesktopToolsCLI::withStore(helper.context(), body).error(),
            DesktopToolsError::refused("Unsafe helper journal directory."));
    }
    {
        RootHelper helper;
        // The account is the one making the request; not even it may own the file that names the
        // owner.
        ASSERT_EQ(::chown((helper.journal() + "/owner").c_str(), account, account), 0);
        EXPECT_EQ(helper.run("inspect"), 78);
        EXPECT_EQ(nlohmann::json::parse(helper.output)["message"], "Unsafe helper owner metadata.");
    }
    {
        RootHelper helper;
        // An empty list in a file with mode 0600 is acceptable in itself, so only the owner set
        // next can cause the refusal.
        helper.root.writeFile("journal/leases.json", "[]", 0600);
        ASSERT_EQ(::chown((helper.journal() + "/leases.json").c_str(), account, account), 0);
        EXPECT_EQ(helper.run("restoreAll"), 78);
        EXPECT_EQ(nlohmann::json::parse(helper.output)["message"], "The desktop-tool lease journal is unsafe.");
        // The refused journal keeps its content and is neither reset nor rewritten.
        EXPECT_EQ(helper.root.readFile("journal/leases.json"), "[]");
    }
}

} // namespace
} // namespace quarnvel
