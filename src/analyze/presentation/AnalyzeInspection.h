#pragma once

#include "foundation/FileUrl.h"
#include "foundation/Date.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace quarnvel {

// One item the user picked, measured afresh: counts, byte sums and its largest children.
struct AnalyzeInspection {
    struct Child {
        FileUrl url; // the item's URL with the child's name appended
        bool isDirectory = false;
        std::int64_t bytes = 0; // allocated bytes of every non-directory at or below it

        [[nodiscard]] const std::string &id() const { return url.path; }
        bool operator==(const Child &) const = default;
    };

    // Tells which paths must not be opened at all; called on the measuring thread.
    using Skip = std::function<bool(const FileUrl &)>;
    // Seconds on a steady clock, for the time budget.
    using Now = std::function<double()>;

    static constexpr double budget = 15;
    static constexpr std::int64_t maximumEntries = 1'500'000;
    static constexpr std::size_t largestKept = 8;

    std::optional<Date> created; // where the file system records a birth time
    std::optional<Date> modified;
    std::int64_t files = 0; // non-directories below the item, links included
    std::int64_t folders = 0; // directories below the item
    std::int64_t allocated = 0;
    std::int64_t logical = 0;
    std::vector<Child> largest;
    bool complete = true;
    std::int64_t skipped = 0;
    bool isProtected = false;

    // Walks the item without following links or crossing into what skip refuses, within
    // maximumEntries and budget seconds. Nothing when stop was requested.
    [[nodiscard]] static std::optional<AnalyzeInspection> measure(const FileUrl &item, const Skip &skip,
        double budgetSeconds, std::int64_t entryLimit, std::stop_token stop, const Now &now = steadySeconds);
    [[nodiscard]] static double steadySeconds();

    bool operator==(const AnalyzeInspection &) const = default;
};

} // namespace quarnvel
