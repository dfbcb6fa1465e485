#pragma once

namespace quarnvel {

// A point in time as the stored results write it: seconds since 2001-01-01 00:00:00 UTC.
struct AnalyzeDate {
    static constexpr double unixOffset = 978307200.0;

    double secondsSince2001 = 0;

    [[nodiscard]] static AnalyzeDate fromUnixSeconds(double seconds) { return {seconds - unixOffset}; }
    [[nodiscard]] static AnalyzeDate now();
    [[nodiscard]] double unixSeconds() const { return secondsSince2001 + unixOffset; }

    bool operator==(const AnalyzeDate &) const = default;
};

} // namespace quarnvel
