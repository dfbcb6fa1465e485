/*
 * Holds the key strings under which settings are kept in the property list store. The readers in
 * PreferenceValues.cpp look up some of them by name, while readFlag takes its key from the caller.
 * The text is what ties a key to stored data: if a string changes, the value saved under the old
 * one is no longer found and the setting reads as its default.
 */
#pragma once

#include <string_view>

namespace quarnvel::preferenceKeys {

inline constexpr std::string_view cleanMode = "settings.cleanMode.v1";
inline constexpr std::string_view showAI = "settings.showAI.v1";
inline constexpr std::string_view removeAppDataToo = "settings.removeAppDataToo.v1";
inline constexpr std::string_view stayOnAppList = "settings.stayOnAppList.v1";
inline constexpr std::string_view language = "settings.language.v1";
inline constexpr std::string_view keepAwakeMode = "settings.keepAwakeMode.v1";
// Read as whole seconds, 0 meaning manual; a number that matches no duration reads as two minutes.
inline constexpr std::string_view cleanScreenDuration = "settings.cleanScreenDuration.v1";
inline constexpr std::string_view keepAwakeIcon = "settings.keepAwakeIcon.v1";
inline constexpr std::string_view menuBar = "settings.menuBar.v1";
inline constexpr std::string_view hideDock = "settings.hideDock.v1";
inline constexpr std::string_view closeOnQuit = "settings.closeOnQuit.v1";
inline constexpr std::string_view releaseFansWhenCool = "settings.releaseFansWhenCool.v1";
inline constexpr std::string_view lowSpaceAlert = "settings.lowSpaceAlert.v1";
inline constexpr std::string_view weeklyReminder = "settings.weeklyReminder.v1";
// Read as a property list date; a value of another type counts as absent.
inline constexpr std::string_view weeklyReminderSince = "settings.weeklyReminderSince.v1";
inline constexpr std::string_view cleanExcludedPaths = "clean.excludedPaths.v1";
inline constexpr std::string_view cleanProjectFolders = "clean.projectFolders.v1";
inline constexpr std::string_view aiRetentionDays = "settings.aiRetentionDays.v1";
// The platform's own key for an application's preferred languages.
inline constexpr std::string_view appleLanguages = "AppleLanguages";

} // namespace quarnvel::preferenceKeys
