#pragma once

#include "foundation/Date.h"
#include "foundation/SerialQueue.h"
#include "platform/HomeLayout.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <expected>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// The append-only log of long operations of one account, "operations.jsonl" in the
// log folder: one JSON line per admission ("started") and release ("ended"), at most
// 1 MiB. It never blocks its callers and never reports an error to them: the last
// failure is kept as the issue and shown in the snapshot.
class AppOperationJournal {
public:
    static constexpr std::int64_t maximumBytes = 1 << 20;
    static constexpr std::size_t maximumFieldBytes = 80;

    struct Entry {
        Date date;
        std::string tool; // the operation's phrase, such as "the Clean scan"
        std::string event; // "started" or "ended"

        bool operator==(const Entry &) const = default;
    };

    struct Snapshot {
        std::vector<Entry> entries; // oldest first, at most the last 20
        std::optional<std::string> issue;
    };

    // Touches no file.
    explicit AppOperationJournal(const HomeLayout &layout);
    ~AppOperationJournal();
    AppOperationJournal(const AppOperationJournal &) = delete;
    AppOperationJournal &operator=(const AppOperationJournal &) = delete;

    // Returns at once; the write happens later on the journal's own thread. A field
    // over 80 bytes or holding a line break drops the record silently.
    void append(const std::string &tool, const std::string &event, Date date);
    // Ready once every append submitted before it has run.
    [[nodiscard]] std::future<Snapshot> snapshot();

    // One line's JSON object (without the line feed); dates as seconds since 2001.
    [[nodiscard]] static std::string encode(const Entry &entry);
    [[nodiscard]] static std::optional<Entry> decode(std::string_view line);

private:
    struct Failure;

    void write(const Entry &entry);
    [[nodiscard]] Snapshot read() const;
    [[nodiscard]] std::expected<UniqueFd, Failure> directory(bool create) const;

    std::string m_home;
    uid_t m_uid;
    std::vector<std::string> m_chain; // the log folder's components below the home folder
    std::optional<std::string> m_issue; // only touched on the queue
    SerialQueue m_queue; // last: destroyed first, after finishing the queued work
};

} // namespace quarnvel
