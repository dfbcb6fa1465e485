#pragma once

#include "clean/engine/CleanSystemSource.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quarnvel {

struct CleanItem;

// What one System Data scan or removal is given.
struct CleanSystemConfiguration {
    std::uint32_t uid = 0; // the invoking account
    std::chrono::system_clock::time_point now;
    std::int64_t maximumEntries = 0;
    std::int64_t maximumDepth = 0;
    // A test fixture standing in for "/": every source lives at its production folder below it.
    std::optional<std::string> fixtureRoot;

    [[nodiscard]] bool isFixture() const { return fixtureRoot.has_value(); }
    // The folder of a source, without a trailing "/".
    [[nodiscard]] std::string url(CleanSystemSourceID source) const;
    // The process table: "/proc", below the fixture root for a fixture.
    [[nodiscard]] std::string procRoot() const;
    // The source an item stands for: its identity and its folder must both be this
    // configuration's folder of that source.
    [[nodiscard]] std::optional<CleanSystemSourceID> source(const CleanItem &item) const;

    bool operator==(const CleanSystemConfiguration &) const = default;
};

} // namespace quarnvel
