#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// Stored by case name; a text that names no case gives nothing.
enum class AppsStartupKind { loginItem, launchAgent, launchDaemon, xpcService, helper, developer, userItem, unknown };
enum class AppsStartupStatus { enabled, disabled, requiresApproval, notRegistered, unknown };
enum class AppsStartupSource { launchd, embedded, backgroundTask };
enum class AppsStartupGroup { loginItems, backgroundApps, backgroundServices, settings };
enum class AppsStartupFilter { all, enabled, manageable, running, error, settings };
// When an applied change shows: at once, or when the user next logs in.
enum class AppsStartupEffect { now, nextLogin };

inline constexpr std::array allAppsStartupKinds {AppsStartupKind::loginItem, AppsStartupKind::launchAgent,
    AppsStartupKind::launchDaemon, AppsStartupKind::xpcService, AppsStartupKind::helper, AppsStartupKind::developer,
    AppsStartupKind::userItem, AppsStartupKind::unknown};
inline constexpr std::array allAppsStartupGroups {AppsStartupGroup::loginItems, AppsStartupGroup::backgroundApps,
    AppsStartupGroup::backgroundServices, AppsStartupGroup::settings};
inline constexpr std::array allAppsStartupFilters {AppsStartupFilter::all, AppsStartupFilter::enabled,
    AppsStartupFilter::manageable, AppsStartupFilter::running, AppsStartupFilter::error, AppsStartupFilter::settings};

[[nodiscard]] std::string_view toString(AppsStartupKind kind);
[[nodiscard]] std::string_view toString(AppsStartupStatus status);
[[nodiscard]] std::string_view toString(AppsStartupSource source);
[[nodiscard]] std::string_view toString(AppsStartupGroup group);
[[nodiscard]] std::string_view toString(AppsStartupFilter filter);

template <typename T> [[nodiscard]] std::optional<T> appsStartupFromString(std::string_view text);
template <> std::optional<AppsStartupKind> appsStartupFromString(std::string_view text);
template <> std::optional<AppsStartupStatus> appsStartupFromString(std::string_view text);
template <> std::optional<AppsStartupSource> appsStartupFromString(std::string_view text);
template <> std::optional<AppsStartupGroup> appsStartupFromString(std::string_view text);
template <> std::optional<AppsStartupFilter> appsStartupFromString(std::string_view text);

// The secondary line's first part: "Login item", "Background service, your account", …
[[nodiscard]] std::string_view detailText(AppsStartupKind kind);

// A launchd domain: one user's login session, or the machine's.
struct AppsStartupDomain {
    enum class Kind { gui, system };
    Kind kind = Kind::system;
    std::uint32_t uid = 0; // only for gui

    [[nodiscard]] static AppsStartupDomain gui(std::uint32_t uid) { return {Kind::gui, uid}; }
    [[nodiscard]] static AppsStartupDomain system() { return {Kind::system, 0}; }
    // "gui/<uid>" or "system": the domain operand of every launchctl line.
    [[nodiscard]] std::string target() const;

    bool operator==(const AppsStartupDomain &other) const
    {
        return kind == other.kind && (kind == Kind::system || uid == other.uid);
    }
};

struct AppsStartupAction {
    enum class Kind { setEnabled, remove };
    Kind kind = Kind::remove;
    bool enabled = false; // only for setEnabled

    [[nodiscard]] static AppsStartupAction setEnabled(bool on) { return {Kind::setEnabled, on}; }
    [[nodiscard]] static AppsStartupAction remove() { return {Kind::remove, false}; }

    bool operator==(const AppsStartupAction &other) const
    {
        return kind == other.kind && (kind == Kind::remove || enabled == other.enabled);
    }
};

// Whether the background task records could be read in the last scan.
struct AppsStartupBackgroundAccess {
    enum class Kind { failed, available, requiresAuthorization };
    Kind kind = Kind::requiresAuthorization;
    std::string message; // only for failed

    [[nodiscard]] static AppsStartupBackgroundAccess failed(std::string message) { return {Kind::failed, std::move(message)}; }
    [[nodiscard]] static AppsStartupBackgroundAccess available() { return {Kind::available, {}}; }
    [[nodiscard]] static AppsStartupBackgroundAccess requiresAuthorization() { return {Kind::requiresAuthorization, {}}; }

    bool operator==(const AppsStartupBackgroundAccess &other) const
    {
        return kind == other.kind && (kind != Kind::failed || message == other.message);
    }
};

} // namespace quarnvel
