#pragma once

#include "foundation/CacheRemovalMode.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

struct DiagnosticsRow {
    std::string id; // stable; the label is what the row shows
    std::string label;
    std::string value;
    bool operator==(const DiagnosticsRow &) const = default;
};

struct DiagnosticsSection {
    std::string id; // also the heading
    std::vector<DiagnosticsRow> rows;
    bool operator==(const DiagnosticsSection &) const = default;
};

struct DiagnosticsIssue {
    std::string id;
    std::string text;
    bool opensSettings = false;
    bool operator==(const DiagnosticsIssue &) const = default;
};

// One collection as the user sees, copies and mails it.
struct DiagnosticsReport {
    std::chrono::system_clock::time_point collectedAt;
    std::vector<DiagnosticsSection> sections;
    std::vector<DiagnosticsIssue> issues;

    // The plain-text export, byte for byte the same on screen, pasteboard and mail.
    [[nodiscard]] std::string text() const;
    // The row of a section by its id; null when there is none.
    [[nodiscard]] const DiagnosticsRow *row(std::string_view section, std::string_view id) const;

    bool operator==(const DiagnosticsReport &) const = default;
};

enum class DiagnosticsPermissionState { granted, notGranted, unknown };
[[nodiscard]] std::string_view toString(DiagnosticsPermissionState state);
[[nodiscard]] std::optional<DiagnosticsPermissionState> permissionStateFromString(std::string_view text);

enum class DiagnosticsMemoryPressure { normal, warn, critical, unknown };
[[nodiscard]] std::string_view toString(DiagnosticsMemoryPressure pressure);
[[nodiscard]] std::optional<DiagnosticsMemoryPressure> memoryPressureFromString(std::string_view text);
// The pressure event values: 1 normal, 2 warning, 4 critical; anything else is unknown.
[[nodiscard]] DiagnosticsMemoryPressure memoryPressureFromDispatchValue(std::optional<std::uint32_t> value);

// Cumulative processor ticks; the counters wrap at 32 bits.
struct DiagnosticsCPUTicks {
    std::uint32_t user = 0;
    std::uint32_t system = 0;
    std::uint32_t idle = 0;
    std::uint32_t nice = 0;

    // Busy share since an earlier sample, nothing when no tick elapsed.
    [[nodiscard]] std::optional<double> percent(const DiagnosticsCPUTicks &earlier) const;
};

// What the application shell knows about itself for one report.
struct DiagnosticsContext {
    CacheRemovalMode cacheRemovalMode = CacheRemovalMode::permanent;
    std::string helperStatus = "Not checked";
    DiagnosticsPermissionState fullDiskAccess = DiagnosticsPermissionState::unknown;
    std::optional<bool> menuBarVisible;
    std::optional<std::string> localeIdentifier;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> appVersion;
    std::optional<std::string> appBuild;
    std::string installPath;
};

struct DiagnosticsJournalSnapshot {
    std::int64_t entryCount = 0;
    std::optional<std::string> issue;
};

} // namespace quarnvel
