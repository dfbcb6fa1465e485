#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace quarnvel {

// Enumerations stored by their text value, which is the case name. Decoding an unknown
// text (case matters) gives nothing; the reader chooses its fallback.

enum class AppsSource { applications, userApplications, setapp, homebrew, inputMethods, playCoverWrapper, external };
enum class AppsMeasurementState { complete, partial, unavailable };
enum class AppsSort { name, size, lastUsed, installedAt };
enum class AppsAssociatedKind {
    appSupport,
    cache,
    preferences,
    syncedPreferences,
    webKit,
    httpStorage,
    cookies,
    container,
    savedState,
    autosave,
    appScripts,
    logs,
    temporaryCache,
};
enum class AppsAssociationConfidence { strong, review };
enum class AppsDataProtection { personal, sensitive, shared, system, unverified };
enum class AppsRemovalIntent { uninstall, clearAssociatedData };
enum class AppsTrashStatus { trashed, kept, missing, failed, cancelled };

[[nodiscard]] std::string_view toString(AppsSource value);
[[nodiscard]] std::string_view toString(AppsMeasurementState value);
[[nodiscard]] std::string_view toString(AppsSort value);
[[nodiscard]] std::string_view toString(AppsAssociatedKind value);
[[nodiscard]] std::string_view toString(AppsAssociationConfidence value);
[[nodiscard]] std::string_view toString(AppsDataProtection value);
[[nodiscard]] std::string_view toString(AppsRemovalIntent value);
[[nodiscard]] std::string_view toString(AppsTrashStatus value);

// fromString<AppsSource>("setapp") and so on.
template <typename E> [[nodiscard]] std::optional<E> fromString(std::string_view text);

// Every case in declaration order.
[[nodiscard]] std::span<const AppsSource> allAppsSources();
[[nodiscard]] std::span<const AppsSort> allAppsSorts();

// The title the uninstall list shows for a kind of related data.
[[nodiscard]] std::string_view title(AppsAssociatedKind kind);

} // namespace quarnvel
