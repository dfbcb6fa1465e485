/*
 * Keeps a log of operations as JSON lines in one file, with file work done on a serial queue so
 * that callers do not wait for it. An append is checked on the caller's thread, then queued as a
 * write; a snapshot is queued behind it and delivered through a future. Both reach the file
 * through the same folder walk, which checks ownership and mode at each step, and both then check
 * the opened file itself. The last write's failure stays in a shared issue until a later write
 * succeeds, and snapshots report it.
 */
#include "foundation/AppOperationJournal.h"

#include "foundation/PathWalk.h"
#include "platform/NoFollowPath.h"
#include "platform/Sys.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <unistd.h>

namespace quarnvel {

namespace {

using nlohmann::json;

// A snapshot reads at most this many bytes from the end. Two fields of 80 bytes, with each byte
// escaped to six, make a line of roughly 1 KB, so twenty lines fit easily.
constexpr std::int64_t readWindow = 65536;
constexpr std::size_t snapshotLines = 20;
constexpr const char *fileName = "operations.jsonl";

enum class JournalError { io, unsafe, full, missing };

// The missing case leaves the switch for the last return, so the function returns a sentence on
// every path.
std::string sentence(JournalError error)
{
    switch (error) {
    case JournalError::io:
        return "The local operations log could not be read or written.";
    case JournalError::unsafe:
        return "The local operations log has unexpected ownership or links.";
    case JournalError::full:
        return "The local operations log reached its 1 MB limit.";
    case JournalError::missing:
        break;
    }
    return "The local operations log has not been created yet.";
}

// U+000A to U+000D, U+0085, U+2028, U+2029: each one is a character of its own.
bool hasLineBreak(std::string_view text)
{
    for (const char c : text) {
        if (c >= '\n' && c <= '\r')
            return true;
    }
    return text.find("\xC2\x85") != std::string_view::npos || text.find("\xE2\x80\xA8") != std::string_view::npos
        || text.find("\xE2\x80\xA9") != std::string_view::npos;
}

// Any permission bit for group or others fails the test: 0600 passes, 0640 does not.
bool privateTo(const RawStat &info, uid_t uid)
{
    return info.owner == uid && (info.mode & 077) == 0;
}

} // namespace

struct AppOperationJournal::Failure {
    JournalError error;
    std::string text; // a passed-on error's own description, else the sentence of error

    Failure(JournalError e)
        : error(e)
        , text(sentence(e))
    {
    }
    Failure(JournalError e, std::string description)
        : error(e)
        , text(std::move(description))
    {
    }
};

// When the log folder has no components relative to the home folder, the chain stays empty, and
// directory() refuses that before it opens anything.
AppOperationJournal::AppOperationJournal(const HomeLayout &layout)
    : m_home(layout.home)
    , m_uid(layout.uid)
    , m_chain(relativeComponents(layout.logFolder, layout.home).value_or(std::vector<std::string> {}))
{
}

AppOperationJournal::~AppOperationJournal() = default;

// Invalid UTF-8 is replaced instead of making dump throw. An indent of -1 keeps the object on one
// line, which the line-based reader depends on.
std::string AppOperationJournal::encode(const Entry &entry)
{
    const json object = {{"date", secondsSince2001(entry.date)}, {"tool", entry.tool}, {"event", entry.event}};
    return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<AppOperationJournal::Entry> AppOperationJournal::decode(std::string_view line)
{
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // ends in nullopt like any wrong type.
    const json object = json::parse(line, nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    const auto date = object.find("date");
    const auto tool = object.find("tool");
    const auto event = object.find("event");
    if (date == object.end() || tool == object.end() || event == object.end() || !date->is_number()
        || !tool->is_string() || !event->is_string())
        return std::nullopt;
    const auto when = dateFromSecondsSince2001(date->get<double>());
    if (!when)
        return std::nullopt;
    return Entry {*when, tool->get<std::string>(), event->get<std::string>()};
}

// The limit counts bytes, not characters, so 41 two-byte letters are already too long. The entry
// is copied into the task because the caller's strings may be gone when it runs.
void AppOperationJournal::append(const std::string &tool, const std::string &event, Date date)
{
    if (tool.size() > maximumFieldBytes || event.size() > maximumFieldBytes || hasLineBreak(tool)
        || hasLineBreak(event))
        return;
    m_queue.submit([this, entry = Entry {date, tool, event}] { write(entry); });
}

std::future<AppOperationJournal::Snapshot> AppOperationJournal::snapshot()
{
    // A promise can't be copied, so the task holds it through a shared pointer, which also keeps
    // it alive after this method returns.
    auto promise = std::make_shared<std::promise<Snapshot>>();
    std::future<Snapshot> future = promise->get_future();
    m_queue.submit([this, promise] { promise->set_value(read()); });
    return future;
}

// Walks from the home folder to the log folder one component at a time, each opened relative to
// the descriptor of the one before, and returns the last descriptor. Only a call with create set
// makes folders.
std::expected<UniqueFd, AppOperationJournal::Failure> AppOperationJournal::directory(bool create) const
{
    // Root is refused, and so is a process whose real or effective user differs from the account
    // of the layout.
    if (m_uid == 0 || m_uid != ::getuid() || m_uid != ::geteuid() || m_chain.empty())
        return std::unexpected(Failure(JournalError::unsafe));

    auto current = openFolderWithoutLinks(nofollow::canonicalPath(m_home));
    if (!current)
        return std::unexpected(Failure(JournalError::io, current.error()));

    for (const std::string &name : m_chain) {
        if (create) {
            // EEXIST is the normal case after the first write; the checks below then apply to the
            // existing folder as well.
            if (auto made = sys::mkdirat(current->get(), name, 0700); !made && made.error().code != EEXIST)
                return std::unexpected(Failure(JournalError::io));
        }
        auto next = sys::openDirectoryAt(current->get(), name);
        if (!next) {
            // Only a reading can report a missing folder, which read() turns into an empty log
            // without an issue.
            const bool missing = !create && next.error().code == ENOENT;
            return std::unexpected(Failure(missing ? JournalError::missing : JournalError::io));
        }
        auto info = sys::fstat(next->get());
        // Folders may be readable by others but not writable: 0755 passes, 0775 fails.
        if (!info || info->owner != m_uid || (info->mode & 022) != 0)
            return std::unexpected(Failure(JournalError::unsafe));
        *current = std::move(*next);
    }
    return std::move(*current);
}

// Runs on the queue. The attempt's result alone decides the issue: success clears it, failure
// replaces it with its text.
void AppOperationJournal::write(const Entry &entry)
{
    const auto attempt = [&]() -> std::expected<void, Failure> {
        auto folder = directory(true);
        if (!folder)
            return std::unexpected(folder.error());
        // O_NOFOLLOW refuses a symbolic link as the last component, and O_NONBLOCK keeps the open
        // from hanging on a FIFO.
        auto file = sys::openat(folder->get(), fileName, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (!file)
            return std::unexpected(Failure(JournalError::io));
        // Another process writing at the same moment loses this line rather than waiting.
        if (::flock(file->get(), LOCK_EX | LOCK_NB) != 0)
            return std::unexpected(Failure(JournalError::io));
        // The size is taken after the lock, so no other holder of the lock can append between this
        // and the write; the size limit and the cut back both rely on it.
        auto info = sys::fstat(file->get());
        if (!info || !info->isRegular() || info->links != 1 || !privateTo(*info, m_uid))
            return std::unexpected(Failure(JournalError::unsafe));
        const std::string line = encode(entry) + "\n";
        const auto size = static_cast<std::int64_t>(info->size);
        // With 1,048,500 bytes in the file, 76 remain: a line of 76 bytes with its line feed fits,
        // one of 77 is refused.
        if (size > maximumBytes || maximumBytes - size < static_cast<std::int64_t>(line.size()))
            return std::unexpected(Failure(JournalError::full));
        // A short write (a full disk) would leave half a line for the next one to be
        // glued onto, losing both: cut the file back to where this line began.
        if (!sys::writeAll(file->get(), line)) {
            (void)retryOnInterrupt([&] { return ::ftruncate(file->get(), size); }); // nothing more to try
            return std::unexpected(Failure(JournalError::io));
        }
        return {};
    };
    // Closing the file releases the lock.
    if (auto written = attempt())
        m_issue.reset();
    else
        m_issue = written.error().text;
}

// Runs on the queue, after the writes submitted before it. It leaves the kept issue alone, even
// when the reading itself fails.
AppOperationJournal::Snapshot AppOperationJournal::read() const
{
    const auto attempt = [&]() -> std::expected<std::vector<Entry>, Failure> {
        auto folder = directory(false);
        if (!folder)
            return std::unexpected(folder.error());
        auto file = sys::openat(folder->get(), fileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        if (!file) {
            // A folder without the file is an empty log, not an error.
            if (file.error().code == ENOENT)
                return std::vector<Entry> {};
            return std::unexpected(Failure(JournalError::io));
        }
        // The shared lock admits other readers but fails at once while a writer holds the file, so
        // no half-written line is read.
        if (::flock(file->get(), LOCK_SH | LOCK_NB) != 0)
            return std::unexpected(Failure(JournalError::io));
        auto info = sys::fstat(file->get());
        if (!info || !info->isRegular() || info->links != 1 || !privateTo(*info, m_uid)
            || static_cast<std::int64_t>(info->size) > maximumBytes)
            return std::unexpected(Failure(JournalError::unsafe));
        const auto size = static_cast<std::int64_t>(info->size);
        // A file of 100,000 bytes is read from offset 34,464. One of exactly 65,536 starts at 0,
        // so its first line is whole and is kept below.
        const std::int64_t start = size >= readWindow ? size - readWindow : 0;
        if (::lseek(file->get(), start, SEEK_SET) < 0)
            return std::unexpected(Failure(JournalError::io));
        std::string bytes(static_cast<std::size_t>(size - start), '\0');
        const ssize_t n = retryOnInterrupt([&] { return ::read(file->get(), bytes.data(), bytes.size()); });
        if (n < 0)
            return std::unexpected(Failure(JournalError::io));
        bytes.resize(static_cast<std::size_t>(n));

        std::vector<std::string_view> pieces;
        for (std::size_t begin = 0; begin < bytes.size();) {
            // Without a further line feed, find returns npos, the largest value, and the minimum
            // turns it into the end of the text.
            const std::size_t end = std::min(bytes.find('\n', begin), bytes.size());
            if (end > begin)
                pieces.push_back(std::string_view(bytes).substr(begin, end - begin));
            begin = end + 1;
        }
        // The window may begin in the middle of a line.
        if (size > readWindow && !pieces.empty())
            pieces.erase(pieces.begin());
        // The cut comes before decoding, so lines that do not decode use up places and fewer than
        // twenty entries may result.
        if (pieces.size() > snapshotLines)
            pieces.erase(pieces.begin(), pieces.end() - static_cast<std::ptrdiff_t>(snapshotLines));
        std::vector<Entry> entries;
        for (const std::string_view piece : pieces) {
            if (auto entry = decode(piece))
                entries.push_back(std::move(*entry));
        }
        return entries;
    };
    auto entries = attempt();
    if (entries)
        return {std::move(*entries), m_issue};
    // An earlier write failure takes precedence over the reading's own error, including a missing
    // folder.
    if (m_issue)
        return {{}, m_issue};
    if (entries.error().error == JournalError::missing)
        return {{}, std::nullopt};
    return {{}, entries.error().text};
}

} // namespace quarnvel
