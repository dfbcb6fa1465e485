/*
 * Copies Codex's index image and one thread's rollout into a new Trash folder and checks the copy
 * before handing it out. create() starts from an item that already carries a SHA-256 snapshot,
 * reads the rollout again, compares it with that snapshot, and then writes three files, flushes
 * them and calls verify(). write() adds each finished file's stat record and digest to m_files,
 * and verify() compares the disk with that list. The object keeps the open Trash and folder, so
 * the same check can be repeated later.
 */
#include "aitools/engine/AIToolCodexRecovery.h"

#include "aitools/engine/AIToolFS.h"
#include "foundation/JsonTextWriter.h"
#include "foundation/Sha256.h"
#include "foundation/Uuid.h"
#include "platform/PathNames.h"
#include "platform/Sys.h"
#include "platform/fs/AbsolutePathFS.h"

#include <fcntl.h>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr AIToolTrash::Sentences recoverySentences {
    "Codex recovery requires a private owned same-volume Trash.",
    "Cannot prepare private AI Trash.",
    "Codex recovery requires a private owned same-volume Trash.",
};

constexpr AIToolTrash::FolderSentences recoveryFolderSentences {
    "Cannot create unique Codex recovery folder.",
    "Cannot pin Codex recovery folder.",
    "Cannot inspect Codex recovery folder.",
};

// One MiB per step, so that a stop request is noticed between steps: 2.5 MiB go out as 1, 1 and
// 0.5 MiB, with a stop check before each.
constexpr std::size_t writeChunk = 1 << 20;

// Takes a plain pointer so that no string is built while the caller's arguments are evaluated;
// errno is read before anything here can change it.
AIToolError failure(const char *sentence, int code)
{
    return AIToolError::filesystem(sentence, code);
}

} // namespace

// Members are initialised in declaration order, and the parameters are already moved from when
// m_url is built. m_url must therefore stay declared after m_trash and m_folder and read the
// members.
AIToolCodexRecovery::AIToolCodexRecovery(AIToolTrash trash, AIToolTrash::Folder folder, std::uint32_t uid)
    : m_trash(std::move(trash))
    , m_folder(std::move(folder))
    , m_url(m_trash.path(m_folder.name))
    , m_uid(uid)
{
}

AIToolResult<std::string> AIToolCodexRecovery::manifest(const AIToolCodexReference &reference,
    const std::string &rollout, const std::string &indexSHA256, const std::string &rolloutSHA256)
{
    JsonTextWriter writer(512, JsonTextWriter::Slashes::escaped);
    writer.beginObject();
    // The members are written in key order by hand, from "format" to "threadID"; a new key belongs
    // at its sorted place.
    writer.member("format", std::int64_t {1});
    writer.member("indexSHA256", indexSHA256);
    writer.member("originalIndex", reference.index);
    writer.member("originalRollout", rollout);
    writer.member("recovery", advice);
    writer.member("rolloutSHA256", rolloutSHA256);
    writer.member("threadID", reference.threadID);
    writer.endObject();
    // One check after the last member covers all of them, so the calls above need no checks of
    // their own.
    if (writer.failed())
        return std::unexpected(AIToolError::refused("The Codex recovery manifest cannot be written for this path."));
    return std::move(writer.text());
}

AIToolResult<std::unique_ptr<AIToolCodexRecovery>> AIToolCodexRecovery::create(
    const AIToolItem &item, const std::string &index, const AIToolConfiguration &configuration, std::stop_token stop)
{
    // The digest and the reference are dereferenced further down, and without them nothing could
    // be compared. Testing here also means that no folder is created for such an item.
    if (!item.codexReference || !item.snapshot || !item.snapshot->sha256)
        return std::unexpected(AIToolError::refused("The Codex recovery source has no content proof."));
    const AIToolSnapshot &reviewed = *item.snapshot;
    AIToolTrash trash = QV_TRY(AIToolTrash::open(configuration, reviewed.root(), recoverySentences));
    AIToolTrash::Folder folder = QV_TRY(trash.create(std::string(folderPrefix) + Uuid::random().toString(),
        deletingLastPathComponent(item.url), recoveryFolderSentences));
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<AIToolCodexRecovery> recovery(
        new AIToolCodexRecovery(std::move(trash), std::move(folder), configuration.uid));

    auto rollout = AbsolutePathFS::readData(item.url, configuration.maximumMetadataBytes, configuration.uid, stop);
    if (!rollout)
        return std::unexpected(AIToolError::from(rollout.error()));
    // Two proofs are needed. The digest shows that the bytes in memory, which are the ones written
    // below, are the reviewed ones; the fresh snapshot shows that the file at the path still
    // matched the review after it was read.
    const std::string rolloutSHA256 = sha256Hex(*rollout);
    const AIToolSnapshot fresh = QV_TRY(AIToolFS::snapshot(item.url, configuration, AIToolDigest::sha256, stop));
    if (rolloutSHA256 != *reviewed.sha256 || fresh != reviewed)
        return std::unexpected(AIToolError::refused("The Codex rollout changed during recovery capture."));
    const std::string manifest
        = QV_TRY(AIToolCodexRecovery::manifest(*item.codexReference, item.url, sha256Hex(index), rolloutSHA256));

    QV_TRY_VOID(recovery->write("index.sqlite", index, stop));
    QV_TRY_VOID(recovery->write("rollout.jsonl", *rollout, stop));
    // The manifest comes last, after both files whose digests it names have been written and
    // flushed.
    QV_TRY_VOID(recovery->write("recovery.json", manifest, stop));
    // Flushing a file does not secure its directory entry, so the folder is flushed as well, and
    // then the Trash descriptor. The second call is skipped when the first fails, which leaves
    // errno belonging to the call that failed.
    if (::fsync(recovery->m_folder.descriptor.get()) != 0 || ::fsync(recovery->m_trash.files()) != 0)
        return std::unexpected(failure("Cannot durably commit the Codex recovery directory.", errno));
    QV_TRY_VOID(recovery->verify());
    return recovery;
}

AIToolResult<void> AIToolCodexRecovery::write(const std::string &name, std::string_view bytes, std::stop_token stop)
{
    // Opening relative to the folder's descriptor keeps the write in the pinned folder even if its
    // path is replaced. O_EXCL refuses a name that already exists, and the mode admits the owner
    // only.
    auto file = sys::openat(m_folder.descriptor.get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!file)
        return std::unexpected(failure("Cannot create exclusive Codex recovery file.", file.error().code));
    // substr() shortens the last step to what is left. Empty input skips the loop and still leaves
    // an empty, recorded file.
    for (std::size_t written = 0; written < bytes.size(); written += writeChunk) {
        if (stop.stop_requested())
            return std::unexpected(AIToolError::cancelled());
        if (auto wrote = sys::writeAll(file->get(), bytes.substr(written, writeChunk)); !wrote)
            return std::unexpected(failure("Cannot write complete Codex recovery file.", wrote.error().code));
    }
    if (::fsync(file->get()) != 0)
        return std::unexpected(failure("Cannot persist Codex recovery data.", errno));
    // The record is taken after the last write and the flush; taken earlier, it would hold an
    // outdated size and times, and verify() would report a change.
    const auto stat = sys::fstat(file->get());
    if (!stat)
        return std::unexpected(failure("Cannot persist Codex recovery data.", stat.error().code));
    // The digest is of the bytes in memory, not of a read-back, so verify() compares the disk with
    // what was meant to be written.
    m_files.push_back({name, FileRecord::fromStat(*stat, ""), sha256Hex(bytes)});
    return {};
}

AIToolResult<void> AIToolCodexRecovery::verify() const
{
    QV_TRY_VOID(m_trash.verify());
    if (!m_trash.holds(m_folder))
        return std::unexpected(AIToolError::refused("The Codex recovery destination was detached or replaced."));
    const AIToolError changed = AIToolError::refused("A Codex recovery file changed or is incomplete.");
    for (const File &file : m_files) {
        // The stat comparison comes first because it is cheap; the whole file is hashed only when
        // its record still matches. A file that cannot be inspected counts as changed.
        const auto stat = sys::statAt(m_folder.descriptor.get(), file.name);
        if (!stat || FileRecord::fromStat(*stat, "") != file.record)
            return std::unexpected(changed);
        if (QV_TRY(AIToolFS::sha256(m_folder.descriptor.get(), file.name, verificationLimit, m_uid)) != file.sha256)
            return std::unexpected(changed);
    }
    return {};
}

} // namespace quarnvel
