/*
 * Runs the administrator helper's entry inside the test process: pipes take the place of its three
 * standard streams, and a private install tree that of the root filesystem. A test arranges a
 * fixture, feeds one request frame, closes the input, runs the entry and then drains output and
 * error to compare exit code, answer and refusal text. Frame reading, dispatch and recognition of
 * the journal command are also called directly. Fake transports supply inspections and receipts,
 * except in one test that deletes temporary files for real. A pipe's write end has to be closed
 * before its reader can see the end.
 */
#include "CleanSystemFixture.h"
#include "CleanSystemPlanFixture.h"
#include "clean/system/CleanSystemAdminCLI.h"
#include "clean/system/CleanSystemLocalTransport.h"
#include "support/FileChecks.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::CleanSystemPlanFixture;
using CleanSystemWire::Operation;
using Source = CleanSystemSourceID;
using EraseResult = std::expected<ChildCommandResult, ChildCommandError>;

// The two refusals shared by several cases below. They are kept without the newline that the
// helper adds when it writes them to its error stream.
const std::string pathSentence = "Administrator helper requires its installed path and invoking sudo account.";
const std::string mismatchSentence = "Administrator helper account, signature or bytes do not match their root-owned policy.";

// A pipe whose write end is fed and closed (or kept open) by the test.
struct Pipe {
    // Both ends stay -1 if the pipe cannot be created. The struct owns its descriptors, so it is
    // held in place or passed by reference; a copy would close them twice.
    int read = -1;
    int write = -1;
    Pipe()
    {
        int fds[2];
        // Close-on-exec keeps the descriptors out of programs the test starts, such as the
        // installer. A write end inherited there would hold back the end of file for as long as
        // that program ran.
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe()
    {
        closeWrite();
        ::close(read);
    }
    // Writes everything in one call before the helper runs on the same thread, so the bytes have
    // to fit in the pipe's buffer; nobody is reading yet and a larger write would block.
    void feed(std::string_view bytes) const
    {
        EXPECT_EQ(::write(write, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void closeWrite()
    {
        // The exchange leaves -1 behind, so the explicit close in a test, the one in drain() and
        // the one in the destructor can follow each other without closing a reused descriptor
        // number.
        if (write >= 0)
            ::close(std::exchange(write, -1));
    }
    // Closes the write end first, because read() would otherwise wait forever once the buffer is
    // empty. The helper's context holds the same descriptor number, so drain only after the last
    // run that writes to this pipe.
    [[nodiscard]] std::string drain()
    {
        closeWrite();
        std::string text;
        char buffer[4096];
        // Zero at the end of the pipe and a negative result on error both end the loop. Appending
        // by length keeps zero bytes and bytes that are not UTF-8.
        for (ssize_t n; (n = ::read(read, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
};

// Answers from prepared data without touching the disk, and counts removals so that a test can
// prove a refused request never got this far.
class FakeTransport final : public CleanSystemPrivilegedTransport {
public:
    // Must hold at least one snapshot before inspect() is called, since it takes the front
    // unconditionally.
    std::vector<CleanSystemSnapshot> inspections; // answered in turn, the last one repeated
    CleanSystemResult<CleanSystemMutationReceipt> receipt
        = CleanSystemMutationReceipt {CleanRemovalStatus::removed, 4096, 1, "Removed."};
    int removals = 0;

    CleanSystemResult<CleanSystemSnapshot> inspect(CleanSystemSourceID, std::stop_token) override
    {
        // Copied before the erase, which would invalidate a reference to the front element. With
        // {journal, shrunk} the first call gives journal, and the second and later calls give
        // shrunk.
        const CleanSystemSnapshot snapshot = inspections.front();
        if (inspections.size() > 1)
            inspections.erase(inspections.begin());
        return snapshot;
    }
    CleanSystemResult<CleanSystemMutationReceipt> remove(const CleanSystemRemovalRequest &, std::stop_token) override
    {
        ++removals;
        return receipt;
    }
};

// Builds the smallest plausible inspection of a source: its catalog folder as root and a
// root-owned directory record. Equal arguments give equal snapshots, which the tests use when they
// compare a reviewed state with a fresh one.
CleanSystemSnapshot snapshotOf(Source source)
{
    CleanSystemSnapshot snapshot;
    snapshot.source = source;
    snapshot.root = std::string(cleanSystemSource(source).folder);
    snapshot.wholeRootSizeIsComplete = true;
    FileRecord root;
    root.mode = S_IFDIR | 0755;
    root.ownerUID = 0;
    // An arbitrary but fixed inode; the dispatch test changes it to make the same folder look
    // replaced.
    root.inode = 2;
    snapshot.rootRecord = root;
    return snapshot;
}

// The helper installed in a private layout, with the entry's view of its process as sudo
// would start it.
struct HelperFixture : CleanSystemPlanFixture {
    // Declared before the context, which stores only the raw descriptor numbers; the pipes keep
    // the ownership.
    Pipe input;
    Pipe output;
    Pipe error;
    CleanSystemAdminCLI::Context context;
    // Shared so that the test can still set answers and read the removal count after the helper
    // has been given its own transport object.
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    int erases = 0;
    EraseResult eraseResult = ChildCommandResult {};

    // Produces a state in which every check passes. A refusal test then spoils one aspect of it,
    // so the refusal can be traced to that change.
    HelperFixture()
    {
        // The installation comes first because the helper compares its executable and policy on
        // disk with each other.
        const auto installed = runInstaller();
        EXPECT_EQ(installed.exitCode, 0) << installed.output;
        context.layout = layout;
        context.executable = plan.installedExecutable();
        context.sudoUid = std::to_string(plan.policy().uid);
        context.sudoUser = plan.policy().username;
        context.userName = [policy = plan.policy()](std::uint32_t uid) -> std::optional<std::string> {
            return uid == policy.uid ? std::optional(policy.username) : std::nullopt;
        };
        context.input = input.read;
        context.output = output.write;
        context.error = error.write;
        context.readDeadline = std::chrono::milliseconds(5'000);
        // Captures this and reads the transport when called, so changes made by a test after
        // construction take effect. For the same reason the fixture must stay at its address.
        context.transport = [this]() -> CleanSystemResult<std::unique_ptr<CleanSystemPrivilegedTransport>> {
            auto shared = transport;
            // The helper wants sole ownership through a unique_ptr, while the test needs to keep
            // the fake. This thin object can be destroyed by the helper and passes both calls on
            // to the shared one.
            struct Forward final : CleanSystemPrivilegedTransport {
                std::shared_ptr<FakeTransport> target;
                CleanSystemResult<CleanSystemSnapshot> inspect(CleanSystemSourceID s, std::stop_token t) override
                {
                    return target->inspect(s, t);
                }
                CleanSystemResult<CleanSystemMutationReceipt> remove(
                    const CleanSystemRemovalRequest &r, std::stop_token t) override
                {
                    return target->remove(r, t);
                }
            };
            auto forward = std::make_unique<Forward>();
            forward->target = shared;
            return forward;
        };
        // Replaces the journal command with a counter and a prepared result, so no test using this
        // context changes the machine's journal through it.
        context.eraseUnifiedLogs = [this] {
            ++erases;
            return eraseResult;
        };
    }

    // An empty result means that the arguments are not addressed to the helper; otherwise the
    // value is the exit code.
    std::optional<int> run(std::vector<std::string> arguments)
    {
        return CleanSystemAdminCLI::runIfRequested(arguments, context);
    }
    std::optional<int> run(const std::string &word) { return run({"quarnvel", "--quarnvel-clean-admin-v1", word}); }

    // Encodes a request for the policy's own uid. The encoder does not refuse an inspection that
    // carries a snapshot, which lets a test send that invalid combination and watch the helper
    // reject it.
    [[nodiscard]] std::string frame(Operation operation, Source source, std::optional<CleanSystemSnapshot> expected = {}) const
    {
        return CleanSystemWire::encode(CleanSystemWire::Request {1, plan.policy().uid, operation, source, expected})
            .value_or("");
    }
};

// Every text of the helper's answer that can hold a file name reaches the application byte
// for byte, through the helper's entry as the application starts it: the receipt that names
// what was deleted, a failure that names a file, records, held-open names and issues.
TEST(CleanSystemAdminCLI, NamesThatAreNotUtf8CrossTheWireExactly)
{
    // The bytes FF and FE never occur in UTF-8. Each hex escape is followed by a backslash or a
    // dot, since a following hex digit would be read as part of the escape.
    const std::string core = "core.\xFF\xFE.zst";
    const std::string latin = "caf\xE9.log.1"; // a Latin-1 name
    struct Case {
        const char *name;
        Operation operation;
        // Prepares the fake's answer and, for removals only, the expected snapshot that goes into
        // the request.
        std::function<void(HelperFixture &, CleanSystemSnapshot &)> arrange;
        std::function<void(const CleanSystemWire::Response &)> check;
    };
    // One regular file with the odd name. It serves as the answer to an inspection and as the
    // manifest of a removal.
    const auto fakeSnapshot = [&] {
        CleanSystemSnapshot snapshot = snapshotOf(Source::diagnosticPipeline);
        FileRecord record;
        record.path = core;
        record.mode = S_IFREG | 0640;
        snapshot.eligibleRecords = {record};
        return snapshot;
    };
    const Case cases[] = {
        {"a record", Operation::inspect,
            [&](HelperFixture &f, CleanSystemSnapshot &) { f.transport->inspections = {fakeSnapshot()}; },
            [&](const auto &response) {
                // A failing ASSERT leaves only this lambda, which is enough to keep the next line
                // from dereferencing an empty optional.
                ASSERT_TRUE(response.snapshot);
                EXPECT_EQ(response.snapshot->eligibleRecords.at(0).relativePath(), core);
            }},
        {"a held-open name", Operation::inspect,
            [&](HelperFixture &f, CleanSystemSnapshot &) {
                CleanSystemSnapshot snapshot = fakeSnapshot();
                snapshot.heldOpenPaths = {core};
                f.transport->inspections = {snapshot};
            },
            [&](const auto &response) {
                ASSERT_TRUE(response.snapshot);
                EXPECT_EQ(response.snapshot->heldOpenPaths, std::vector {core});
            }},
        {"an issue naming a file", Operation::inspect,
            [&](HelperFixture &f, CleanSystemSnapshot &) {
                CleanSystemSnapshot snapshot = snapshotOf(Source::diagnosticPipeline);
                // The name appears in both the path and the message of the issue, so each of the
                // two text fields has to carry the bytes unchanged.
                snapshot.issues = {{"/var/lib/systemd/coredump/" + core, core + ": Permission denied", EACCES}};
                f.transport->inspections = {snapshot};
            },
            [&](const auto &response) {
                ASSERT_TRUE(response.snapshot);
                ASSERT_EQ(response.snapshot->issues.size(), 1u);
                EXPECT_EQ(response.snapshot->issues[0],
                    (CleanScanIssue {"/var/lib/systemd/coredump/" + core, core + ": Permission denied", EACCES}));
            }},
        {"a receipt of another wording", Operation::remove,
            [&](HelperFixture &f, CleanSystemSnapshot &expected) {
                expected = fakeSnapshot();
                f.transport->receipt = CleanSystemMutationReceipt {CleanRemovalStatus::removed, 4096, 1, latin};
            },
            [&](const auto &response) {
                ASSERT_TRUE(response.receipt);
                EXPECT_EQ(response.receipt->message, latin);
            }},
        {"a failure naming a file", Operation::remove,
            [&](HelperFixture &f, CleanSystemSnapshot &expected) {
                expected = fakeSnapshot();
                // The transport fails here, yet the run is still expected to exit with 0: the
                // failure travels as the error text of a valid response frame.
                f.transport->receipt = std::unexpected(CleanSystemError::refused(latin + " changed after review."));
            },
            [&](const auto &response) {
                EXPECT_FALSE(response.receipt);
                EXPECT_EQ(response.error, latin + " changed after review.");
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HelperFixture fixture;
        CleanSystemSnapshot expected;
        c.arrange(fixture, expected);
        // An inspection request must not carry a manifest, so the expected snapshot is sent only
        // with a removal.
        fixture.input.feed(c.operation == Operation::inspect
                ? fixture.frame(Operation::inspect, Source::diagnosticPipeline)
                : fixture.frame(Operation::remove, Source::diagnosticPipeline, expected));
        // The helper accepts a frame only once its input has ended; left open, the run would last
        // until the read deadline and then be refused.
        fixture.input.closeWrite();
        // The word is derived from the operation because the helper refuses a request whose
        // operation differs from the word on its command line.
        EXPECT_EQ(fixture.run(std::string(CleanSystemWire::toString(c.operation))), 0);
        EXPECT_EQ(fixture.error.drain(), "");
        const auto response = CleanSystemWire::decodeResponse(fixture.output.drain());
        ASSERT_TRUE(response) << response.error().message();
        c.check(*response);
    }
}

// The fixture's removal behind the fixed folder the request names, as the installed helper
// sees it.
class FixtureRootTransport final : public CleanSystemPrivilegedTransport {
public:
    // Keeps a reference to the fixture, which therefore has to outlive the transport. Removal
    // below a fixture root has to be permitted explicitly.
    explicit FixtureRootTransport(const test::CleanSystemFixture &system)
        : m_system(system)
        , m_local(system.configuration, CleanSystemLocalTransport::FixtureRemoval::permitted)
    {
    }
    CleanSystemResult<CleanSystemSnapshot> inspect(CleanSystemSourceID, std::stop_token) override
    {
        // The tested removal is expected to work without an inspection through this interface; a
        // request for one would turn into an error and fail the test.
        return std::unexpected(CleanSystemError::refused("not asked"));
    }
    CleanSystemResult<CleanSystemMutationReceipt> remove(
        const CleanSystemRemovalRequest &request, std::stop_token stop) override
    {
        // The request names the catalog folder, but the files lie under the temporary root. Only
        // the root is replaced, on a copy, so the reviewed records still reach the removal as they
        // were sent.
        CleanSystemRemovalRequest below = request;
        below.expected.root = m_system.inspect(request.source).root;
        return m_local.remove(below, std::move(stop));
    }

private:
    const test::CleanSystemFixture &m_system;
    CleanSystemLocalTransport m_local;
};

// Core dumps whose names are not UTF-8, deleted for real through the helper's entry: the
// receipt comes back and names each with its odd bytes escaped.
TEST(CleanSystemAdminCLI, DeletedCoreDumpsWithNamesThatAreNotUtf8AreNamedInTheReceipt)
{
    // The counts lie on either side of the receipt's limit of five names: 2 are listed in full,
    // while 6 give five names and a remainder.
    for (const std::size_t count : {std::size_t {2}, std::size_t {6}}) {
        SCOPED_TRACE(count);
        test::CleanSystemFixture system;
        std::vector<std::string> shown;
        for (std::size_t index = 0; index < count; ++index) {
            const std::string digit = std::to_string(index);
            system.writeAged("var/lib/systemd/coredump/core." + digit + "\xFF\xFE.zst", "dump", test::old);
            // The doubled backslashes make this the visible text \xFF\xFE, eight ordinary
            // characters, where the file name above has two raw bytes.
            shown.push_back("core." + digit + "\\xFF\\xFE.zst");
        }
        HelperFixture fixture;
        // Replaces the fake for this run. The system is declared before the fixture and so is
        // destroyed after it, which keeps the reference valid.
        fixture.context.transport = [&]() -> CleanSystemResult<std::unique_ptr<CleanSystemPrivilegedTransport>> {
            return std::make_unique<FixtureRootTransport>(system);
        };
        CleanSystemSnapshot reviewed = system.inspect(Source::diagnosticPipeline);
        ASSERT_EQ(reviewed.eligibleRecords.size(), count);
        // The inspection reports the temporary root, while the request has to name the source's
        // fixed folder. The transport above undoes this replacement.
        reviewed.root = std::string(cleanSystemSource(Source::diagnosticPipeline).folder);
        fixture.input.feed(fixture.frame(Operation::remove, Source::diagnosticPipeline, reviewed));
        fixture.input.closeWrite();
        EXPECT_EQ(fixture.run("remove"), 0);
        EXPECT_EQ(fixture.error.drain(), "");
        const auto response = CleanSystemWire::decodeResponse(fixture.output.drain());
        ASSERT_TRUE(response) << response.error().message();
        ASSERT_TRUE(response->receipt) << response->error.value_or("");
        EXPECT_EQ(response->receipt->status, CleanRemovalStatus::removed);
        EXPECT_EQ(response->receipt->removedEntries, static_cast<std::int64_t>(count));
        // Builds the expected list in index order. For 6 files the loop stops after index 4, and
        // the sentence ends with \" and 1 more.\"; for 2 files it ends with a full stop.
        std::string named = shown[0];
        for (std::size_t index = 1; index < std::min<std::size_t>(count, 5); ++index)
            named += ", " + shown[index];
        EXPECT_EQ(response->receipt->message,
            "Deleted " + std::to_string(count) + " core dumps permanently: " + named
                + (count > 5 ? " and " + std::to_string(count - 5) + " more." : "."));
        // Checks the disk as well, since a receipt alone would not prove that the files are gone.
        for (std::size_t index = 0; index < count; ++index)
            EXPECT_FALSE(test::exists(system / ("var/lib/systemd/coredump/core." + std::to_string(index) + "\xFF\xFE.zst")));
    }
}

// Without a helper option the entry returns nothing and leaves the command line to the
// application. A missing or unknown word, a surplus argument or another protocol number gives 64.
// In both groups the output and error streams stay empty.
TEST(CleanSystemAdminCLI, CommandLinesOutsideTheFourAreRefusedUnwritten)
{
    struct Case {
        std::vector<std::string> arguments;
        std::optional<int> code;
    };
    const Case cases[] = {
        {{"quarnvel"}, std::nullopt},
        {{"quarnvel", "--help"}, std::nullopt},
        {{"quarnvel", "--quarnvel-clean-admin-v1"}, 64},
        {{"quarnvel", "--quarnvel-clean-admin-v1", "version", "x"}, 64},
        {{"quarnvel", "--quarnvel-clean-admin-v2", "version"}, 64},
        {{"quarnvel", "--quarnvel-clean-admin-v1", "status"}, 64},
    };
    for (const Case &c : cases) {
        HelperFixture fixture;
        EXPECT_EQ(fixture.run(c.arguments), c.code);
        EXPECT_EQ(fixture.output.drain(), "");
        EXPECT_EQ(fixture.error.drain(), "");
    }
    HelperFixture fixture;
    // The counterpart to the refusals: the same fixture with a valid word answers with the
    // protocol name and a newline.
    EXPECT_EQ(fixture.run("version"), 0);
    EXPECT_EQ(fixture.output.drain(), "quarnvel-clean-v1\n");
}

// Each case spoils one aspect of a valid installation or sudo environment, and the same sentence
// is expected for every word tried. The input is neither fed nor closed, so an inspection that
// read its frame before these checks would end with a different error.
TEST(CleanSystemAdminCLI, EveryOperationFirstProvesItsPathAccountAndBytes)
{
    struct Case {
        const char *name;
        std::function<void(HelperFixture &)> arrange;
        std::string sentence;
    };
    const Case cases[] = {
        {"not root", [](auto &f) { f.context.realUid = 1000; }, pathSentence},
        {"effective user only", [](auto &f) { f.context.effectiveUid = 1000; }, pathSentence},
        {"another path", [](auto &f) { f.context.executable = "/usr/bin/quarnvel"; }, pathSentence},
        {"no SUDO_UID", [](auto &f) { f.context.sudoUid.reset(); }, pathSentence},
        {"SUDO_UID 0", [](auto &f) { f.context.sudoUid = "0"; }, pathSentence},
        {"SUDO_UID 007", [](auto &f) { f.context.sudoUid = "007"; }, pathSentence},
        {"SUDO_UID +501", [](auto &f) { f.context.sudoUid = "+501"; }, pathSentence},
        {"SUDO_USER another name", [](auto &f) { f.context.sudoUser = "mallory"; }, pathSentence},
        {"policy of another account",
            [](auto &f) {
                // The uid, the user name and the account lookup are changed together so that they
                // agree. The sudo checks then pass, and the refusal comes from the comparison with
                // the policy, which names another account.
                f.context.sudoUid = "4242";
                f.context.sudoUser = "other";
                f.context.userName = [](std::uint32_t) { return std::optional<std::string>("other"); };
            },
            mismatchSentence},
        {"other bytes installed",
            [](auto &f) {
                ::chmod(f.plan.installedExecutable().c_str(), 0755);
                // A well-formed ELF file at the right path, but with other bytes than those
                // installed.
                f.folder.writeFile("root/" + f.layout.executable(), test::elfWithDynamicTag(DT_SONAME), 0755);
            },
            mismatchSentence},
        {"helper with a run path",
            [](auto &f) {
                // A run path tells the dynamic loader to search folders named by the file itself
                // for its libraries.
                f.folder.writeFile("root/" + f.layout.executable(), test::elfWithDynamicTag(DT_RUNPATH), 0755);
            },
            mismatchSentence},
        {"policy writable", [](auto &f) { ::chmod((f / f.layout.policy()).c_str(), 0644); },
            "Administrator policy metadata is unsafe."},
        {"helper folder writable by others", [](auto &f) { ::chmod((f / "opt/quarnvel").c_str(), 0777); },
            "Root administrator ancestor is writable or foreign-owned."},
    };
    for (const Case &c : cases) {
        for (const char *word : {"version", "revoke", "inspect"}) {
            // Made anew for each word, because draining closes the pipes and the arrangement
            // alters the installed tree.
            HelperFixture fixture;
            c.arrange(fixture);
            EXPECT_EQ(fixture.run(word), 77) << c.name << " " << word;
            EXPECT_EQ(fixture.output.drain(), "") << c.name;
            EXPECT_EQ(fixture.error.drain(), c.sentence + "\n") << c.name << " " << word;
        }
    }
}

// Covers the three outcomes of a revocation: a plain rule file is removed and reported, a missing
// one is a silent success, and anything else at that path is refused and left in place.
TEST(CleanSystemAdminCLI, RevokeRemovesOnlyAPlainRuleFile)
{
    HelperFixture fixture;
    const std::string rule = fixture / fixture.layout.rule();
    EXPECT_EQ(fixture.run("revoke"), 0);
    EXPECT_EQ(fixture.output.drain(), "revoked\n");
    // The word struct is needed because the function stat hides the type of the same name.
    struct stat info {};
    // lstat looks at the entry itself, so even a dangling link left at this path would count as
    // still present.
    EXPECT_NE(::lstat(rule.c_str(), &info), 0);
    EXPECT_EQ(::stat(fixture.plan.installedExecutable().c_str(), &info), 0); // the copy and policy stay
    EXPECT_EQ(::stat((fixture / fixture.layout.policy()).c_str(), &info), 0);

    HelperFixture absent;
    ::unlink((absent / absent.layout.rule()).c_str());
    // Revoking twice is not an error. The empty output tells the caller that there was no rule to
    // remove.
    EXPECT_EQ(absent.run("revoke"), 0);
    EXPECT_EQ(absent.output.drain(), "");

    for (const bool folder : {false, true}) {
        HelperFixture unsafe;
        const std::string path = unsafe / unsafe.layout.rule();
        ::unlink(path.c_str());
        if (folder)
            unsafe.folder.makeFolder("root/" + unsafe.layout.rule(), 0755);
        else
            unsafe.folder.makeSymlink("/etc/passwd", "root/" + unsafe.layout.rule());
        EXPECT_EQ(unsafe.run("revoke"), 78);
        EXPECT_EQ(unsafe.output.drain(), "");
        // The folder or link must still be there. For the link, lstat examines the link and not
        // the file it points to.
        EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    }
}

// Begins with a request that succeeds, so that the refusals after it can be put down to the one
// thing each case changes.
TEST(CleanSystemAdminCLI, RequestsMustMatchTheAccountAndTheWord)
{
    HelperFixture fixture;
    fixture.transport->inspections = {snapshotOf(Source::systemLogs)};
    fixture.input.feed(fixture.frame(Operation::inspect, Source::systemLogs));
    fixture.input.closeWrite();
    EXPECT_EQ(fixture.run("inspect"), 0);
    const auto response = CleanSystemWire::decodeResponse(fixture.output.drain());
    ASSERT_TRUE(response);
    // Compares the whole response: version, source and snapshot are filled, and the two remaining
    // fields are empty.
    EXPECT_EQ(*response, (CleanSystemWire::Response {1, Source::systemLogs, snapshotOf(Source::systemLogs), {}, {}}));

    struct Case {
        const char *name;
        // Takes the fixture because a frame contains the uid of that fixture's policy.
        std::function<std::string(const HelperFixture &)> input;
        std::string word;
        std::string sentence;
    };
    const std::string mismatch = "Administrator request does not match its authenticated account/action.";
    const Case cases[] = {
        {"another account",
            [](const auto &f) {
                // Encoded directly, since frame() fills in the policy's uid; one more than that is
                // enough to belong to another account.
                return CleanSystemWire::encode(CleanSystemWire::Request {1, f.plan.policy().uid + 1, Operation::inspect,
                                                   Source::systemLogs, {}})
                    .value_or("");
            },
            "inspect", mismatch},
        {"remove said inspect",
            [](const auto &f) { return f.frame(Operation::remove, Source::systemLogs, snapshotOf(Source::systemLogs)); },
            "inspect", mismatch},
        {"invalid request",
            [](const auto &f) { return f.frame(Operation::inspect, Source::systemLogs, snapshotOf(Source::systemLogs)); },
            "inspect", "Inspection must not carry a removal manifest."},
        {"not a frame", [](const auto &) { return std::string("hello\n"); }, "inspect", "Administrator input frame is invalid."},
    };
    for (const Case &c : cases) {
        HelperFixture refused;
        refused.transport->inspections = {snapshotOf(Source::systemLogs)};
        refused.input.feed(c.input(refused));
        refused.input.closeWrite();
        // Requests refused before dispatch end with 77 and a plain sentence on the error stream.
        // No response frame is written, unlike a failure during the operation itself.
        EXPECT_EQ(refused.run(c.word), 77) << c.name;
        EXPECT_EQ(refused.output.drain(), "") << c.name;
        EXPECT_EQ(refused.error.drain(), c.sentence + "\n") << c.name;
        EXPECT_EQ(refused.transport->removals, 0) << c.name;
    }
}

TEST(CleanSystemAdminCLI, ReadFrameTakesExactlyOneFrameThenTheEnd)
{
    // Exactly 13 bytes long, the length given in the header below; changing the payload means
    // changing that number too.
    const std::string payload = R"({"version":1})";
    const std::string frame = "QUARNVEL-CLEAN1 13\n" + payload;
    struct Case {
        const char *name;
        std::string bytes;
        bool keepOpen;
        std::optional<std::string> sentence; // none: the frame is read
    };
    // Each bad frame is cut or altered at one stage: header, length, payload or end. The oversized
    // length comes without a payload and is still called invalid, not incomplete, so it is refused
    // from the header alone. The length 013 passes with its header unchanged.
    const Case cases[] = {
        {"complete and closed", frame, false, std::nullopt},
        {"leading zero is left to the decoder", "QUARNVEL-CLEAN1 013\n" + payload, false, std::nullopt},
        {"closed in the header", "QUARNVEL-CL", false, "Administrator input header is incomplete."},
        {"128 bytes without a newline", std::string(128, 'Q'), false, "Administrator input frame is invalid."},
        {"letters as length", "QUARNVEL-CLEAN1 ab\n" + payload, false, "Administrator input frame is invalid."},
        {"length over the bound", "QUARNVEL-CLEAN1 67108737\n", false, "Administrator input frame is invalid."},
        {"closed in the payload", "QUARNVEL-CLEAN1 13\n{\"ver", false, "Administrator input payload is incomplete."},
        {"trailing byte", frame + "\n", false, "Administrator input contains trailing bytes or has not ended."},
        {"never ends", frame, true, "Administrator input contains trailing bytes or has not ended."},
        {"payload never comes", "QUARNVEL-CLEAN1 13\n", true, "Administrator input payload timed out."},
    };
    for (const Case &c : cases) {
        Pipe pipe;
        pipe.feed(c.bytes);
        if (!c.keepOpen)
            pipe.closeWrite();
        // A pipe kept open can only end in a timeout, so 50 ms keeps the test quick. A closed pipe
        // ends by itself, and its 5 s limit merely leaves room for a slow machine.
        const auto read = CleanSystemAdminCLI::readFrame(pipe.read, std::chrono::milliseconds(c.keepOpen ? 50 : 5'000));
        if (!c.sentence) {
            // The comparison holds only if the result has a value, and that value is the whole
            // frame including its header line.
            EXPECT_EQ(read, c.bytes) << c.name;
            continue;
        }
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error(), CleanSystemError::refused(*c.sentence)) << c.name;
    }
}

// Calls dispatch with ready-made requests, without frames or an installed tree. Journal removals
// take a fresh inspection, compare it with the reviewed one, run the erase callback and inspect
// again to measure the difference.
TEST(CleanSystemAdminCLI, DispatchChecksInspectionsAndErasesTheJournalOnlyAfterAFreshMatch)
{
    const auto request = [](Operation operation, Source source, std::optional<CleanSystemSnapshot> expected) {
        return CleanSystemWire::Request {1, 1000, operation, source, std::move(expected)};
    };
    const std::string completed = "Journal erase command completed.";
    const std::string unchanged = "Journal erase command completed, but the log store did not shrink; nothing "
                                  "is counted as removed.";
    CleanSystemSnapshot journal = snapshotOf(Source::unifiedLogs);
    journal.wholeRootAllocatedBytes = 8 << 20;
    // Copied from the journal so that only the size differs: 8 MiB before and 1 MiB after give the
    // expected 7 << 20, or 7340032 bytes.
    CleanSystemSnapshot shrunk = journal;
    shrunk.wholeRootAllocatedBytes = 1 << 20;
    CleanSystemSnapshot withIssue = snapshotOf(Source::unifiedLogs);
    // Placed in the reviewed snapshot while the fresh one has no issue, so the refusal depends on
    // what was reviewed.
    withIssue.issues.push_back({});
    CleanSystemSnapshot otherRoot = snapshotOf(Source::systemLogs);
    otherRoot.root = "/tmp/log";
    CleanSystemSnapshot changed = snapshotOf(Source::unifiedLogs);
    changed.rootRecord->inode = 99;
    ChildCommandResult late;
    // A recorded timeout with an otherwise default result still counts as completed; it only adds
    // a sentence to the receipt.
    late.timedOut = true;
    ChildCommandResult failed;
    failed.exitCode = 1;
    struct Case {
        const char *name;
        CleanSystemWire::Request request;
        std::vector<CleanSystemSnapshot> inspections;
        EraseResult erase;
        int erases;
        std::optional<std::string> error;
        std::optional<std::string> receiptMessage;
        std::int64_t removedBytes = 0; // counted only from what the store shrank by
    };
    // A case with one snapshot sees it on every inspection. For the erase that freed nothing, this
    // means 8 MiB before and after, so zero bytes are reported. Every case expects either an error
    // or a receipt, never both.
    const Case cases[] = {
        {"inspection of another root", request(Operation::inspect, Source::systemLogs, {}), {otherRoot}, {}, 0,
            "Administrator inspection exceeds its bounded catalog/protocol.", {}},
        {"removal through the transport", request(Operation::remove, Source::systemLogs, snapshotOf(Source::systemLogs)),
            {snapshotOf(Source::systemLogs)}, {}, 0, {}, "Removed.", 4096},
        {"journal erased", request(Operation::remove, Source::unifiedLogs, journal), {journal, shrunk},
            ChildCommandResult {}, 1, {}, completed, 7 << 20},
        {"journal erase past its deadline", request(Operation::remove, Source::unifiedLogs, journal), {journal, shrunk},
            late, 1, {},
            completed + " A stop or deadline request was recorded while the authorized command was allowed to finish.",
            7 << 20},
        {"journal erase that freed nothing", request(Operation::remove, Source::unifiedLogs, journal), {journal},
            ChildCommandResult {}, 1, {}, unchanged, 0},
        {"journal review with an issue", request(Operation::remove, Source::unifiedLogs, withIssue),
            {snapshotOf(Source::unifiedLogs)}, {}, 0, "Journal review is incomplete; no erase command was started.", {}},
        {"journal changed since review", request(Operation::remove, Source::unifiedLogs, snapshotOf(Source::unifiedLogs)),
            {changed}, {}, 0, "System files or source eligibility changed after review; scan again.", {}},
        {"journal erase failed", request(Operation::remove, Source::unifiedLogs, snapshotOf(Source::unifiedLogs)),
            {snapshotOf(Source::unifiedLogs)}, failed, 1,
            "Journal erase did not finish with a verified command result. Reclaimed bytes are unknown.", {}},
    };
    for (const Case &c : cases) {
        FakeTransport transport;
        transport.inspections = c.inspections;
        int erases = 0;
        const CleanSystemWire::Response response = CleanSystemAdminCLI::dispatch(c.request, transport, [&] {
            ++erases;
            return c.erase;
        });
        // Distinguishes refusals before the command, with no erase, from a command that ran and
        // failed, with one.
        EXPECT_EQ(erases, c.erases) << c.name;
        EXPECT_EQ(response.version, 1) << c.name;
        EXPECT_EQ(response.source, c.request.source) << c.name;
        EXPECT_EQ(response.error, c.error) << c.name;
        EXPECT_EQ(response.receipt ? std::optional(response.receipt->message) : std::nullopt, c.receiptMessage) << c.name;
        if (response.receipt) {
            EXPECT_EQ(response.receipt->removedAllocatedBytes, c.removedBytes) << c.name;
            // A completed erase that released nothing is reported as skipped, so the status never
            // claims a removal without bytes to show for it.
            EXPECT_EQ(response.receipt->status,
                c.removedBytes > 0 ? CleanRemovalStatus::removed : CleanRemovalStatus::skipped)
                << c.name;
        }
        // Journal cases must use the callback and never the transport's removal. The conversion to
        // std::string makes this a comparison of text and not of pointers.
        EXPECT_EQ(transport.removals, c.name == std::string("removal through the transport") ? 1 : 0) << c.name;
    }
}

} // namespace
} // namespace quarnvel

namespace quarnvel {
namespace {

// Admission needs both the exact command and a context that passes the helper's checks; either one
// alone is refused.
TEST(CleanSystemAdminCLI, TheJournalEraseIsAdmittedOnlyInsideAnAuthenticatedHelper)
{
    HelperFixture fixture;
    const ChildCommand erase = CleanSystemAdminCLI::rootLogEraseCommand();
    // Spelled out in full so that a change to any part of the privileged command fails here.
    // Rotation comes with the vacuum because journalctl vacuums only archived files, not the
    // active ones.
    EXPECT_EQ(erase, (ChildCommand {"/usr/bin/journalctl", {"--rotate", "--vacuum-time=1s"}, 300, 65'536, std::nullopt}));
    EXPECT_TRUE(CleanSystemAdminCLI::recognizesRootLogErase(erase, fixture.context));
    ChildCommand other = erase;
    other.arguments.push_back("--flush");
    // Identical program and arguments but with standard input supplied, which shows that more than
    // the command line is compared.
    ChildCommand withInput = erase;
    withInput.standardInput = "x";
    EXPECT_FALSE(CleanSystemAdminCLI::recognizesRootLogErase(other, fixture.context));
    EXPECT_FALSE(CleanSystemAdminCLI::recognizesRootLogErase(withInput, fixture.context));
    // The unchanged command is now refused because the real user is no longer root.
    fixture.context.realUid = 1000;
    EXPECT_FALSE(CleanSystemAdminCLI::recognizesRootLogErase(erase, fixture.context));
}

} // namespace
} // namespace quarnvel
