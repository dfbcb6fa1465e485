/*
 * Runs the root desktop helper through sudo and installs it through the administrator prompt. A
 * request first checks the helper file and its folders, then runs one sudo line and accepts the
 * reply only if it decodes as a receipt. An installation reopens the running program, stages a
 * copy of its bytes, binds that copy by SHA-256 into an installer command and records the digests
 * once the prompt reports success; current() later compares against that record. The allow list
 * rebuilds the same installer command to decide whether a given line is admitted.
 */
#include "desktoptools/app/DesktopToolsHelperClient.h"

#include "desktoptools/app/DesktopToolsHelperPlan.h"
#include "desktoptools/helper/DesktopToolsCallerVerification.h"
#include "desktoptools/helper/DesktopToolsCommandPolicy.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "foundation/ChildProcessRunner.h"
#include "foundation/CommandAllowList.h"
#include "foundation/OptimizePrivilegePreparation.h"
#include "foundation/Sha256.h"
#include "foundation/SystemTools.h"
#include "foundation/Utf8.h"
#include "platform/HomeLayout.h"
#include "platform/PropertyListStore.h"
#include "platform/Sys.h"
#include "privileged/AdministratorInstaller.h"
#include "privileged/HelperStaging.h"
#include "privileged/RootFileTrust.h"
#include "platform/fs/NoFollowFS.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr std::string_view notInstalled = "The hardware helper is not installed.";
constexpr std::string_view disagreement = "The helper receipt and exit status disagree.";
// Left open at the bracket: perform appends the exit code, a closing bracket and up to 300
// characters of standard error.
constexpr std::string_view notVerified = "The hardware helper did not return a verified receipt (exit ";
constexpr std::string_view ordinaryAccount = "Install the helper from Quarnvel in the current ordinary account.";
constexpr std::string_view unreadable = "The application executable could not be read safely.";
constexpr std::string_view unprotected = "The application executable is not an owned, protected regular file.";
constexpr std::string_view shortRead = "The executable digest could not be captured.";
constexpr std::string_view cancelled = "Installation was cancelled. Nothing was changed.";
constexpr std::string_view noPrivateStage = "Fan and battery controls are installed from a session with its own "
                                            "private runtime folder (XDG_RUNTIME_DIR). Log in to the desktop again, "
                                            "then try again.";
constexpr std::string_view noPromptSentence = OptimizePrivilegePreparation::noPromptSentence;
constexpr std::string_view replacementCharacter = "\xef\xbf\xbd";

// Opens the folder first and reads the status from the descriptor, so the checks apply to the
// folder that was opened. The bits 0022 are write for group and others: 0755 passes, 0775 does
// not. A folder that cannot be opened counts as unprotected.
bool protectedFolder(const std::string &path, std::uint32_t owner)
{
    const auto folder = NoFollowFS::openAbsolute(path);
    if (!folder)
        return false;
    const auto status = sys::fstat(folder->get());
    return status && status->isDirectory() && status->owner == owner && (status->mode & 0022) == 0;
}

// Cuts at the last slash: "/usr/lib/x" gives "/usr/lib". A path directly below the root gives an
// empty string, and one without a slash comes back whole.
std::string parentOf(const std::string &path)
{
    return path.substr(0, path.rfind('/'));
}

// The name is copied at once because getpwuid returns storage that a later call may overwrite. An
// account without an entry gives an empty name, which install refuses.
std::string accountName(uid_t uid)
{
    const passwd *entry = ::getpwuid(uid);
    return entry && entry->pw_name ? std::string(entry->pw_name) : std::string();
}

// Makes the folder anew and writes the bytes to a new file in it. The file must lie directly in
// that folder, the one level created here.
DesktopToolsResult<void> stage(const std::string &folder, const std::string &file, std::string_view bytes)
{
    const auto failure = [](const std::string &path, int error) {
        return std::unexpected(DesktopToolsError::failed(path + ": " + std::strerror(error)));
    };
    std::error_code ignored;
    // The error can be ignored because a folder that would not go away makes the mkdir below fail,
    // and that failure is reported.
    std::filesystem::remove_all(folder, ignored); // a stale stage from an earlier run
    // mkdir fails on anything already at that name, a link included, so the folder written to is
    // one made here, open to this account alone.
    if (::mkdir(folder.c_str(), 0700) != 0)
        return failure(folder, errno);
    auto out = sys::openat(AT_FDCWD, file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (!out)
        return failure(file, out.error().code);
    if (auto written = sys::writeAll(out->get(), bytes); !written)
        return failure(file, written.error().code);
    // Set on the descriptor after writing, because the umask reduces the mode given at creation
    // but not the one given to fchmod.
    if (::fchmod(out->get(), 0755) != 0)
        return failure(file, errno);
    return {};
}

} // namespace

DesktopToolsHelperClient::DesktopToolsHelperClient(Setup setup)
    : m_setup(std::move(setup))
{
}

DesktopToolsHelperClient DesktopToolsHelperClient::production(std::shared_ptr<const ChildProcessRunning> runner,
    std::shared_ptr<PropertyListStore> store, const std::string &systemRoot)
{
    const std::string helper = systemRoot + DesktopToolsLayout::helperExecutable();
    // Only a folder no other account can write to: in a shared one another account could
    // put its own tree where the stage is removed and made again.
    const auto runtimeFolder = privateRuntimeFolder(::getuid());
    // One look supplies both the path and the status of the program; install hands the pair to
    // reopen to tell whether the file is still the same.
    const auto executable = RootFileTrust::runningExecutableFile();
    // An unknown program path, runtime folder or account name is stored as an empty string, which
    // install turns into a refusal before it reads or stages anything.
    return DesktopToolsHelperClient(Setup {
        .helperExecutable = helper,
        .protectedFolders = {parentOf(helper), systemRoot + parentOf(DesktopToolsLayout::guardianUnit())},
        .ownerUid = 0,
        .sudo = std::string(systemTool("/usr/bin/sudo").value_or("/usr/bin/sudo")),
        .clientPid = ::getpid(),
        .runner = std::move(runner),
        .store = std::move(store),
        .admin = HelperLayout::production(),
        .runningExecutable = executable ? executable->path : std::string(),
        .runningFile = executable ? executable->status : RawStat {},
        .runningImage = "/proc/self/exe",
        .stagingFolder = runtimeFolder ? *runtimeFolder + "/QuarnvelHelperStage" : std::string(),
        .realUser = ::getuid(),
        .effectiveUser = ::geteuid(),
        .accountName = accountName(::getuid()),
    });
}

bool DesktopToolsHelperClient::installed()
{
    const auto helper = sys::statAt(AT_FDCWD, m_setup.helperExecutable);
    // A second hard link would give the file another name outside the protected folders, so
    // exactly one is allowed. Mode 0755 passes, 0775 fails on the write bits and 0644 on the
    // execute bits. The size limits come before the signature check, so an empty or oversized file
    // never reaches it.
    if (!helper || !helper->isRegular() || helper->owner != m_setup.ownerUid || helper->links != 1
        || (helper->mode & 0022) != 0 || (helper->mode & 0111) == 0 || helper->size < 1
        || helper->size > static_cast<std::uint64_t>(maximumExecutableSize)
        || !RootFileTrust::signatureMatches(m_setup.helperExecutable))
        return false;
    // The file's own mode is not enough, since whoever can write to its folder can put another
    // file in its place.
    return std::ranges::all_of(
        m_setup.protectedFolders, [&](const std::string &folder) { return protectedFolder(folder, m_setup.ownerUid); });
}

// Compares the record written by install with the protocol, the helper on disk and the running
// code. A missing record, a missing key or a value that is not a string counts as not current.
bool DesktopToolsHelperClient::current()
{
    const auto record = m_setup.store->value(recordKey);
    const PlistValue *recordedProtocol = record ? record->member("protocol") : nullptr;
    const PlistValue *recordedHelper = record ? record->member("helper") : nullptr;
    const PlistValue *recordedSource = record ? record->member("source") : nullptr;
    if (!recordedProtocol || !recordedProtocol->get<std::string>() || *recordedProtocol->get<std::string>() != protocol
        || !recordedHelper || !recordedHelper->get<std::string>() || !recordedSource
        || !recordedSource->get<std::string>())
        return false;
    // Hashed anew on each call, which notices a helper file replaced after the record was written.
    const auto digest = RootFileTrust::digest(m_setup.helperExecutable);
    if (!digest || *digest != *recordedHelper->get<std::string>())
        return false;
    // The helper approves a start by the digest of the code the client runs; after an
    // update that is no longer the one recorded, and only a new installation approves it.
    return DesktopToolsCallerVerification::executableDigest(m_setup.runningImage)
        == *recordedSource->get<std::string>();
}

// The arguments are positional and all text, so a true endAfterCooling travels as "1". With -n
// sudo fails instead of asking for a password, so a request never waits on a prompt. The output
// limit is the same size perform accepts.
ChildCommand DesktopToolsHelperClient::request(
    DesktopToolsAction action, const Uuid &lease, bool endAfterCooling) const
{
    return {m_setup.sudo,
        {"-n", m_setup.helperExecutable, "--quarnvel-desktop-request", std::string(toString(action)), lease.toString(),
            std::to_string(m_setup.clientPid), "86400", endAfterCooling ? "1" : "0"},
        15, static_cast<std::int64_t>(DesktopToolsReceipt::maximumReplySize), std::nullopt};
}

// A helper that fails installed() gives unavailable, a command that could not be run gives failed,
// and a reply that is no receipt gives needsRepair. A receipt reporting failure is returned as a
// value; DesktopToolsOperations::accept makes the error of it.
DesktopToolsResult<DesktopToolsReceipt> DesktopToolsHelperClient::perform(
    DesktopToolsAction action, const Uuid &lease, bool endAfterCooling)
{
    if (!installed())
        return std::unexpected(DesktopToolsError::unavailable(std::string(notInstalled)));
    const auto result = m_setup.runner->run(request(action, lease, endAfterCooling), {});
    if (!result)
        return std::unexpected(DesktopToolsError::failed(result.error().message));
    const std::string &output = result->standardOutput;
    // The runner replaces bytes that are not UTF-8, so a replacement means the reply was altered.
    const bool accepted = !result->timedOut && !result->cancelled && !result->truncated
        && output.size() <= DesktopToolsReceipt::maximumReplySize
        && output.find(replacementCharacter) == std::string::npos;
    // Only a reply that arrived whole and in time is decoded. Any other takes the same error path
    // as one that does not decode.
    const auto receipt = accepted ? DesktopToolsReceipt::decode(output) : std::nullopt;
    // The kind matters: DesktopToolsOperations::report answers needsRepair by marking the helper
    // outdated and asking for an update.
    if (!receipt)
        return std::unexpected(DesktopToolsError::needsRepair(std::string(notVerified)
            + std::to_string(result->exitCode) + "): " + firstCharacters(result->standardError, 300)));
    // Only this direction is a contradiction. A receipt that reports failure goes to the caller
    // with its own message, whatever the exit status.
    if (receipt->succeeded && result->exitCode != 0)
        return std::unexpected(DesktopToolsError::failed(std::string(disagreement)));
    return *receipt;
}

DesktopToolsResult<void> DesktopToolsHelperClient::install(std::stop_token stop)
{
    const auto refuse
        = [](std::string_view sentence) { return std::unexpected(DesktopToolsError::refused(std::string(sentence))); };
    // The installer is given this uid and name as the account it works for, so root, a process
    // with differing real and effective users, and a nameless account are turned away.
    if (m_setup.runningExecutable.empty() || m_setup.realUser == 0 || m_setup.effectiveUser != m_setup.realUser
        || m_setup.accountName.empty())
        return refuse(ordinaryAccount);
    if (m_setup.stagingFolder.empty())
        return refuse(noPrivateStage);
    // The bytes staged must be those of the program verified when this client was built, not
    // of a file put in its place since.
    const auto file = RootFileTrust::reopen({m_setup.runningExecutable, m_setup.runningFile});
    if (!file)
        return refuse(file.error().kind == PrivilegedError::Kind::refused ? RootFileTrust::replacedExecutable
                                                                           : unreadable);
    // An installed program belongs to root, a build of one's own to the account.
    const auto status = sys::fstat(file->get());
    // The status comes from the open descriptor, so the file judged is the one read below. The
    // size limits also bound the buffer allocated next.
    if (!status || !status->isRegular() || (status->owner != m_setup.realUser && status->owner != 0)
        || (status->mode & 0022) != 0 || status->links != 1 || status->size < 1
        || status->size > static_cast<std::uint64_t>(maximumExecutableSize))
        return refuse(unprotected);
    std::string bytes(status->size, '\0');
    // One read must deliver the whole file. A shorter count, as when the file shrank after fstat,
    // ends the installation before anything is staged.
    if (::pread(file->get(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        return std::unexpected(DesktopToolsError::failed(std::string(shortRead)));
    // Taken from the buffer that stage writes, not from a second read of the file. The digest goes
    // into the installer command and later into the record as "source".
    const std::string source = sha256Hex(bytes);

    // Stands before stage so that the folder is removed on every return below, also when staging
    // fails halfway. It has to be a named object: a temporary would end with this statement,
    // before the installer had read the copy.
    const HelperStaging::Removal removal(m_setup.stagingFolder);
    if (auto staged = stage(m_setup.stagingFolder, stagedExecutable(), bytes); !staged)
        return std::unexpected(staged.error());
    bytes = {};
    auto installer = DesktopToolsHelperPlan::installer(
        m_setup.admin, stagedExecutable(), source, m_setup.realUser, m_setup.accountName);
    if (!installer)
        return std::unexpected(installer.error());
    // A stop ends the prompt; a root shell already past it finishes, and the next look at the
    // helper finds what it installed.
    const auto answer = AdministratorInstaller::prompt(
        m_setup.runner, std::move(*installer), std::string(DesktopToolsHelperPlan::marker), {}, std::move(stop));
    if (!answer || answer->kind == AdministratorInstaller::Answer::Kind::denied)
        return std::unexpected(DesktopToolsError::failed(std::string(cancelled)));
    if (answer->kind == AdministratorInstaller::Answer::Kind::noPrompt)
        return std::unexpected(DesktopToolsError::failed(std::string(noPromptSentence)));
    if (answer->kind == AdministratorInstaller::Answer::Kind::refused)
        return std::unexpected(DesktopToolsError::failed(OptimizePrivilegePreparation::refusedSentence));
    // The kinds with a fixed sentence are dealt with above. Anything else but installed gets its
    // sentence from the lines the script printed.
    if (answer->kind != AdministratorInstaller::Answer::Kind::installed)
        return std::unexpected(DesktopToolsError::failed(DesktopToolsHelperPlan::failureSentence(answer->lines)));
    // Records the digest of the helper as it now lies on disk. If the file cannot be read or the
    // record cannot be stored, the installation still counts as done, and current() judges by
    // whatever record was there before.
    if (const auto helper = RootFileTrust::digest(m_setup.helperExecutable))
        (void)m_setup.store->setValue(recordKey,
            PlistValue::Dictionary {{"source", source}, {"helper", *helper}, {"protocol", std::string(protocol)}});
    return {};
}

// Takes the digest from the command, builds this client's own installer line with it and demands
// that both be equal. The builder accepts nothing but 64 lower-case hex digits there, so no other
// text can pass in that position. It also checks the file at the staged path, so the line is
// recognized only while the staged copy is in place.
bool DesktopToolsHelperClient::isInstaller(const ChildCommand &command) const
{
    // The digest is the one value the rule cannot know beforehand; every other one is fixed.
    constexpr std::size_t digestPosition = 10;
    // The count is tested before the index is used: position 10 needs at least 11 arguments.
    if (command.executable != m_setup.admin.prompt || command.arguments.size() <= digestPosition
        || m_setup.accountName.empty() || m_setup.stagingFolder.empty())
        return false;
    const auto expected = DesktopToolsHelperPlan::installer(
        m_setup.admin, stagedExecutable(), command.arguments[digestPosition], m_setup.realUser, m_setup.accountName);
    return expected && *expected == command;
}

void DesktopToolsHelperClient::registerRule(CommandAllowList &allowList)
{
    // The runner and the store may be null because isInstaller uses neither. perform and current
    // dereference them, so this client must not serve for those calls.
    auto client = std::make_shared<DesktopToolsHelperClient>(production(nullptr, nullptr));
    // The pointer is captured by value, so the client lives as long as the rule that uses it.
    allowList.setRule(CommandRule::desktopTools, [client](const ChildCommand &command) {
        return DesktopToolsCommandPolicy::recognizes(command) || client->isInstaller(command);
    });
}

} // namespace quarnvel
