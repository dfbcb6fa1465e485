#pragma once

#include "foundation/Date.h"

#include <array>
#include <optional>
#include <string_view>

namespace quarnvel {

class PropertyListStore;

// What Stay Awake keeps awake; stored by its text value.
enum class KeepAwakeMode { screenAndTasks, tasksOnly, screenOnly };
// How long Wipe Mode covers the screen; stored as whole seconds (manual: 0).
enum class ScreenCleaningDuration { oneMinute, twoMinutes, fiveMinutes, manual };
// The application's language; stored as "" (follow the system) or "en".
enum class AppLanguage { system, english };

inline constexpr std::array allKeepAwakeModes {
    KeepAwakeMode::screenAndTasks, KeepAwakeMode::tasksOnly, KeepAwakeMode::screenOnly};
inline constexpr std::array allScreenCleaningDurations {ScreenCleaningDuration::oneMinute,
    ScreenCleaningDuration::twoMinutes, ScreenCleaningDuration::fiveMinutes, ScreenCleaningDuration::manual};
inline constexpr std::array allAppLanguages {AppLanguage::system, AppLanguage::english};

[[nodiscard]] std::string_view toString(KeepAwakeMode mode);
[[nodiscard]] std::string_view title(KeepAwakeMode mode);
[[nodiscard]] int seconds(ScreenCleaningDuration duration);
[[nodiscard]] std::string_view title(ScreenCleaningDuration duration);
[[nodiscard]] std::string_view toString(AppLanguage language);

// Reading a setting from the store: a value of the wrong type or a text that names no
// case gives the default.
[[nodiscard]] bool readFlag(const PropertyListStore &store, std::string_view key, bool fallback);
[[nodiscard]] KeepAwakeMode readKeepAwakeMode(const PropertyListStore &store);
[[nodiscard]] ScreenCleaningDuration readScreenCleaningDuration(const PropertyListStore &store);
[[nodiscard]] AppLanguage readAppLanguage(const PropertyListStore &store);
[[nodiscard]] std::optional<Date> readWeeklyReminderSince(const PropertyListStore &store);

} // namespace quarnvel
