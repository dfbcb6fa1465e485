#pragma once

#include "foundation/Date.h"

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace quarnvel {

// Which applications run right now, asked many times per removal from its worker threads:
// the answer is read again only when the last one is half a second old.
class CleanRunningApplications {
public:
    using Reader = std::function<std::set<std::string>()>;

    static constexpr std::chrono::milliseconds interval {500};

    // reader must be callable from any thread.
    explicit CleanRunningApplications(Reader reader, Clock clock = systemNow);

    // Bundle identifiers, at most interval old. Any thread; the lock is never held
    // while reading, so a slow read blocks no other caller.
    [[nodiscard]] std::set<std::string> snapshot();

private:
    Reader m_reader;
    Clock m_clock;
    std::mutex m_lock;
    std::set<std::string> m_cached;
    std::optional<Date> m_refreshedAt; // none: never read, so the first call reads
};

} // namespace quarnvel
