/*
 * Carries out one administrator request when the program is started as root through sudo with its
 * helper flag. runIfRequested checks the arguments, has authenticatedPolicy compare the caller and
 * the running binary with the installed policy, and only then runs the operation named. For
 * inspect and remove, serve reads one frame from the input, matches it with policy and command
 * line, and dispatch turns the outcome into a response. A refusal by authenticatedPolicy or serve
 * goes to the error stream with exit code 77, while a failure inside dispatch travels in the
 * response, which once encoded ends with 0.
 */
#include "clean/system/CleanSystemAdminCLI.h"

#include "clean/system/CleanSystemHelperPlan.h"
#include "clean/system/CleanSystemPolicy.h"
#include "clean/system/CleanSystemRootFilesystemTransport.h"
#include "foundation/ChildProcessRunner.h"
#include "foundation/SystemTools.h"
#include "platform/HomeLayout.h"
#include "platform/Sys.h"
#include "privileged/RootFileTrust.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quarnvel::CleanSystemAdminCLI {

namespace {

using CleanSystemWire::Operation;
using Clock = std::chrono::steady_clock;

constexpr std::string_view flagPrefix = "--quarnvel-clean-admin";
constexpr std::array<std::string_view, 4> operationWords = {"version", "inspect", "remove", "revoke"};
constexpr std::size_t maximumPolicyBytes = 8'192;
constexpr std::size_t maximumRead = 65'536;

CleanSystemError refused(const char *sentence)
{
    return CleanSystemError::refused(sentence);
}

const char *const pathSentence = "Administrator helper requires its installed path and invoking sudo account.";

// Takes only the plain decimal form: no sign, space or leading zero, which also turns away uid 0.
// Ten digits cannot overflow 64 bits, so the range is checked once at the end: 4294967295 passes
// and 4294967296 does not.
std::optional<std::uint32_t> canonicalUid(const std::optional<std::string> &text)
{
    if (!text || text->empty() || text->size() > 10 || text->front() == '0')
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : *text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

void writeLine(int fd, std::string_view text)
{
    // Nothing more can be reported when a standard stream is gone.
    (void)sys::writeAll(fd, std::string(text) + "\n");
}

int millisecondsLeft(Clock::time_point deadline)
{
    // A deadline already past gives 0, so poll still reports input that is waiting but does not
    // block; the upper bound keeps the value within poll's int.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT32_MAX));
}

bool readable(int fd, Clock::time_point deadline)
{
    // poll also wakes for a closed or failed input, so the read that follows sees the end or the
    // error. A timeout and a failed poll both count as not readable.
    pollfd entry {fd, POLLIN, 0};
    return ::poll(&entry, 1, millisecondsLeft(deadline)) > 0;
}

ssize_t readOnce(int fd, char *buffer, std::size_t size)
{
    // A read broken off by a signal is tried again; 0 means the end of the input, and fewer bytes
    // than asked may come.
    ssize_t got = 0;
    do
        got = ::read(fd, buffer, size);
    while (got < 0 && errno == EINTR);
    return got;
}

// 0 when there was nothing to remove or it was removed; 77 or 78 otherwise.
int revokeRule(const Context &context)
{
    const std::string rule = context.layout.rule();
    const std::size_t slash = rule.rfind('/');
    std::vector<std::string> folder;
    for (std::size_t start = 0, end; start < slash; start = end + 1) {
        end = rule.find('/', start);
        folder.push_back(rule.substr(start, end - start));
    }
    // The stat and the unlink below both go through this descriptor, so they stay in the same
    // folder even if its path is renamed meanwhile.
    const auto directory = RootFileTrust::rootDirectory(context.layout, folder);
    if (!directory)
        return 77;
    const std::string name = rule.substr(slash + 1);
    const auto stat = sys::statAt(directory->get(), name);
    // A rule already gone counts as done and prints nothing; only a real removal prints revoked.
    if (!stat)
        return stat.error().code == ENOENT ? 0 : 77;
    if (!stat->isRegular() || stat->owner != context.layout.ownerUid)
        return 78;
    if (!sys::unlinkat(directory->get(), name, 0))
        return 78;
    writeLine(context.output, "revoked");
    return 0;
}

CleanSystemResult<CleanSystemWire::Response> serve(const Context &context, const CleanSystemHelperPolicy &policy,
    std::string_view word)
{
    const auto frame = readFrame(context.input, context.readDeadline);
    if (!frame)
        return std::unexpected(frame.error());
    const auto request = CleanSystemWire::decodeRequest(*frame);
    if (!request)
        return std::unexpected(request.error());
    if (auto valid = CleanSystemWire::validate(*request); !valid)
        return std::unexpected(valid.error());
    // The account comes from the checked policy and the word from the command line, so a remove
    // request sent under inspect is refused here.
    if (request->uid != policy.uid || CleanSystemWire::toString(request->operation) != word)
        return std::unexpected(refused("Administrator request does not match its authenticated account/action."));
    auto transport = context.transport();
    if (!transport)
        return std::unexpected(transport.error());
    return dispatch(*request, **transport, context.eraseUnifiedLogs);
}

CleanSystemResult<CleanSystemWire::Response> respond(const CleanSystemWire::Request &request,
    CleanSystemPrivilegedTransport &transport, const EraseUnifiedLogs &eraseUnifiedLogs)
{
    if (auto valid = CleanSystemWire::validate(request); !valid)
        return std::unexpected(valid.error());
    CleanSystemWire::Response response {1, request.source, std::nullopt, std::nullopt, std::nullopt};
    const std::string_view fixedRoot = cleanSystemSource(request.source).folder;
    if (request.operation == Operation::inspect) {
        auto snapshot = transport.inspect(request.source, {});
        if (!snapshot)
            return std::unexpected(snapshot.error());
        // The answer must be for the source asked, rooted at its catalog folder and small enough
        // for the protocol; anything else is refused rather than cut short.
        if (snapshot->source != request.source || snapshot->root != fixedRoot
            || snapshot->eligibleRecords.size() > CleanSystemWire::maximumEligibleRecords)
            return std::unexpected(refused("Administrator inspection exceeds its bounded catalog/protocol."));
        response.snapshot = std::move(*snapshot);
        return response;
    }
    const CleanSystemSnapshot &expected = *request.expected;
    if (request.source != CleanSystemSourceID::unifiedLogs) {
        auto receipt = transport.remove({request.source, expected}, {});
        if (!receipt)
            return std::unexpected(receipt.error());
        response.receipt = std::move(*receipt);
        return response;
    }
    // The journal is never unlinked file by file: its own tool erases it, and only while
    // a fresh inspection still matches the reviewed one.
    if (!expected.rootRecord || !expected.wholeRootSizeIsComplete || !expected.issues.empty())
        return std::unexpected(refused("Journal review is incomplete; no erase command was started."));
    const auto fresh = transport.inspect(CleanSystemSourceID::unifiedLogs, {});
    if (!fresh)
        return std::unexpected(fresh.error());
    if (auto matches = CleanSystemPolicy::matchesReviewed(expected, *fresh); !matches)
        return std::unexpected(matches.error());
    const auto erased = eraseUnifiedLogs();
    if (!erased)
        return std::unexpected(CleanSystemError::unavailable(erased.error().message));
    // A deadline or stop is not a failure by itself: with exit code 0 and whole output the work
    // goes on, and the message notes it below.
    if (erased->exitCode != 0 || erased->truncated)
        return std::unexpected(CleanSystemError::unavailable(
            "Journal erase did not finish with a verified command result. Reclaimed bytes are unknown."));
    // What the erase freed is what the store shrank by; a store that did not shrink had
    // nothing removed, however the command ended.
    const auto after = transport.inspect(CleanSystemSourceID::unifiedLogs, {});
    // Reviewed at 900 bytes and 250 after gives 650 freed; 950 after would give -50, which becomes
    // 0. A second inspection that fails or is incomplete also gives 0, and the receipt then says
    // skipped.
    const std::int64_t freed = after && after->wholeRootSizeIsComplete
        ? std::max<std::int64_t>(expected.wholeRootAllocatedBytes - after->wholeRootAllocatedBytes, 0)
        : 0;
    std::string message = freed > 0 ? "Journal erase command completed."
                                    : "Journal erase command completed, but the log store did not shrink; "
                                      "nothing is counted as removed.";
    if (erased->timedOut || erased->cancelled)
        message += " A stop or deadline request was recorded while the authorized command was allowed to finish.";
    response.receipt = CleanSystemMutationReceipt {
        freed > 0 ? CleanRemovalStatus::removed : CleanRemovalStatus::skipped, freed, 0, message};
    return response;
}

} // namespace

Context Context::production()
{
    const auto environment = [](const char *name) -> std::optional<std::string> {
        const char *value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    Context context;
    context.layout = HelperLayout::production();
    context.realUid = ::getuid();
    context.effectiveUid = ::geteuid();
    // The kernel's link to the running binary, not argv[0], which the caller chooses.
    context.executable = sys::readlinkat(AT_FDCWD, "/proc/self/exe").value_or("");
    context.sudoUid = environment("SUDO_UID");
    context.sudoUser = environment("SUDO_USER");
    context.userName = [](std::uint32_t uid) -> std::optional<std::string> {
        auto name = passwordDatabaseName(uid);
        return name ? std::optional(std::move(*name)) : std::nullopt;
    };
    // Called from serve for a request, so the time passed to create is that of the request, not of
    // building the context.
    context.transport = []() -> CleanSystemResult<std::unique_ptr<CleanSystemPrivilegedTransport>> {
        auto transport = CleanSystemRootFilesystemTransport::create(std::chrono::system_clock::now());
        if (!transport)
            return std::unexpected(transport.error());
        return std::make_unique<CleanSystemRootFilesystemTransport>(std::move(*transport));
    };
    context.eraseUnifiedLogs = [] { return ChildProcessRunner::production().run(rootLogEraseCommand(), {}); };
    return context;
}

std::optional<int> runIfRequested(std::span<const std::string> arguments, const Context &context)
{
    // Whatever starts with the prefix is claimed here, so a misspelled helper flag ends with 64
    // and is not taken for an ordinary start; nullopt leaves the arguments to the caller.
    if (arguments.size() < 2 || !arguments[1].starts_with(flagPrefix))
        return std::nullopt;
    if (arguments.size() != 3 || arguments[1] != CleanSystemHelperPlan::flag
        || std::ranges::find(operationWords, arguments[2]) == operationWords.end())
        return 64;
    // Comes before each operation, version included, so even the version line is printed only for
    // the account in the policy.
    const auto policy = authenticatedPolicy(context);
    if (!policy) {
        writeLine(context.error, policy.error().message());
        return 77;
    }
    const std::string &word = arguments[2];
    if (word == "version") {
        writeLine(context.output, "quarnvel-clean-v1");
        return 0;
    }
    if (word == "revoke")
        return revokeRule(context);
    const auto response = serve(context, *policy, word);
    const auto frame = response ? CleanSystemWire::encode(*response)
                                : CleanSystemResult<std::string>(std::unexpected(response.error()));
    if (!frame) {
        writeLine(context.error, frame.error().message());
        return 77;
    }
    (void)sys::writeAll(context.output, *frame); // the exit code is the same either way
    return 0;
}

// Checks run from cheap to costly: user ids and path, then the sudo account, then the policy file,
// then signature and digest of the binary. The first failure ends it, and the policy is returned
// only when all have passed.
CleanSystemResult<CleanSystemHelperPolicy> authenticatedPolicy(const Context &context)
{
    const HelperLayout &layout = context.layout;
    const std::string installed = layout.absolute(layout.executable());
    if (context.realUid != 0 || context.effectiveUid != 0 || context.executable != installed)
        return std::unexpected(refused(pathSentence));
    const auto sudoUid = canonicalUid(context.sudoUid);
    // The test for a missing sudoUser matters: an unknown uid gives no name, and two empty
    // optionals would compare as equal.
    if (!sudoUid || !context.sudoUser || context.userName(*sudoUid) != context.sudoUser)
        return std::unexpected(refused(pathSentence));
    const auto bytes = RootFileTrust::readRootFile(layout, layout.policy(), 0444, maximumPolicyBytes);
    if (!bytes)
        return std::unexpected(bytes.error());
    auto policy = CleanSystemHelperPolicy::fromData(*bytes);
    if (!policy)
        return std::unexpected(policy.error());
    if (auto valid = policy->validate(); !valid)
        return std::unexpected(valid.error());
    const char *mismatch = "Administrator helper account, signature or bytes do not match their root-owned policy.";
    if (policy->uid != *sudoUid || policy->username != *context.sudoUser || !RootFileTrust::trustedBundle(layout)
        || !RootFileTrust::signatureMatches(installed))
        return std::unexpected(refused(mismatch));
    const auto digest = RootFileTrust::digest(installed);
    if (!digest)
        return std::unexpected(digest.error());
    if (*digest != policy->binarySHA256)
        return std::unexpected(refused(mismatch));
    return policy;
}

CleanSystemResult<std::string> readFrame(int fd, std::chrono::milliseconds limit)
{
    // One deadline covers header, payload and end, so a sender of single bytes cannot stretch the
    // limit with each read.
    const Clock::time_point deadline = Clock::now() + limit;
    std::string frame;
    // Read byte by byte so that nothing past the newline is taken. A header that reaches the limit
    // without one fails the test below.
    while (frame.size() < CleanSystemWire::maximumHeaderBytes && !frame.ends_with('\n')) {
        char byte = 0;
        if (!readable(fd, deadline) || readOnce(fd, &byte, 1) != 1)
            return std::unexpected(refused("Administrator input header is incomplete."));
        frame += byte;
    }
    const std::string_view header(frame);
    const auto length = header.ends_with('\n') && header.starts_with(CleanSystemWire::marker)
        ? CleanSystemWire::frameLength(
              header.substr(CleanSystemWire::marker.size(), header.size() - CleanSystemWire::marker.size() - 1),
              CleanSystemWire::LengthForm::digitsOnly)
        : std::nullopt;
    if (!length)
        return std::unexpected(refused("Administrator input frame is invalid."));
    const std::size_t complete = frame.size() + *length;
    std::string buffer(std::min(*length, maximumRead), '\0');
    while (frame.size() < complete) {
        if (!readable(fd, deadline))
            return std::unexpected(refused("Administrator input payload timed out."));
        // Asks for no more than is still due, so extra bytes stay in the input for the check after
        // the loop.
        const ssize_t got = readOnce(fd, buffer.data(), std::min(complete - frame.size(), buffer.size()));
        if (got <= 0)
            return std::unexpected(refused("Administrator input payload is incomplete."));
        frame.append(buffer.data(), static_cast<std::size_t>(got));
    }
    char extra = 0;
    // Only an end of input, a read of 0, is accepted; the sender must close its side, or the
    // deadline passes and the frame is refused.
    if (!readable(fd, deadline) || readOnce(fd, &extra, 1) != 0)
        return std::unexpected(refused("Administrator input contains trailing bytes or has not ended."));
    return frame;
}

// Has no error of its own to return: a failure becomes a response with no snapshot or receipt,
// only the source and the sentence to show.
CleanSystemWire::Response dispatch(const CleanSystemWire::Request &request, CleanSystemPrivilegedTransport &transport,
    const EraseUnifiedLogs &eraseUnifiedLogs)
{
    auto response = respond(request, transport, eraseUnifiedLogs);
    if (!response)
        return {1, request.source, std::nullopt, std::nullopt, response.error().message()};
    return std::move(*response);
}

ChildCommand rootLogEraseCommand()
{
    // Path and arguments are fixed and take nothing from the request, so recognizesRootLogErase
    // can compare with a freshly built command.
    return {std::string(systemTool("/usr/bin/log").value_or("")), {"--rotate", "--vacuum-time=1s"}, 300, 65'536,
        std::nullopt};
}

bool recognizesRootLogErase(const ChildCommand &command, const Context &context)
{
    const ChildCommand erase = rootLogEraseCommand();
    // authenticatedPolicy stands last as it reads and hashes files; a command that differs is
    // turned away before that.
    return !erase.executable.empty() && command.executable == erase.executable && command.arguments == erase.arguments
        && !command.standardInput && authenticatedPolicy(context).has_value();
}

} // namespace quarnvel::CleanSystemAdminCLI
