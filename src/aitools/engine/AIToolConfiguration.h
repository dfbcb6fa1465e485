#pragma once

#include "aitools/engine/AIToolError.h"
#include "foundation/Date.h"
#include "foundation/ReadOnlySQLiteQuery.h"
#include "platform/HomeLayout.h"
#include "platform/HomePlaces.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quarnvel {

// The namespace and budgets of AI scanning and removal.
struct AIToolConfiguration {
    static constexpr std::int64_t applicationEntries = 100'000;
    static constexpr std::int64_t applicationTotalEntries = 500'000;
    static constexpr std::int64_t productionMetadataBytes = 16'777'216;

    std::string home; // every item lies strictly inside it
    std::uint32_t uid = 0; // owns every entry
    std::optional<std::string> fixtureRoot; // tests only: its "home" child plays the home folder
    std::int64_t maximumEntries = 0; // per item walk and per directory listing
    std::int64_t maximumTotalEntries = 0; // per scan, candidates plus walked entries
    std::int64_t maximumMetadataBytes = 0; // largest file that is hashed
    std::string trash; // the home Trash removals go to; empty: the default below home
    XdgHomes xdg = {}; // where the home keeps the tools' caches
    Clock now; // every age and time stamp of the feature; callable from any thread
    // Reads Codex's thread index; the application hands in its guarded reader. Unset, no
    // index is read.
    ReadOnlySQLiteRead readSQLite;

    // The account's canonical home from the password database (never $HOME) and its uid.
    [[nodiscard]] static AIToolConfiguration production(std::int64_t maximumEntries = applicationEntries,
        std::int64_t maximumTotalEntries = applicationTotalEntries, Clock now = systemNow);
    // The same for the application's layout; a home other than the account's own is refused
    // by validate(), never read.
    [[nodiscard]] static AIToolConfiguration production(const HomeLayout &layout,
        std::int64_t maximumEntries = applicationEntries, std::int64_t maximumTotalEntries = applicationTotalEntries,
        Clock now = systemNow);

    // Home, uid and the fixture root or "production", NUL-separated: results and plans made
    // under another identity are refused.
    [[nodiscard]] std::string namespaceIdentity() const;
    // The home Trash ($XDG_DATA_HOME/Trash) that holds what the feature moves away.
    [[nodiscard]] std::string trashFolder() const;
    // The table of where this home keeps what the catalogue names.
    [[nodiscard]] HomePlaces places() const;
    // The current unprivileged account and its actual home, or a contained fixture.
    [[nodiscard]] AIToolResult<void> validate() const;
};

} // namespace quarnvel
