#include "clean/engine/CleanKinds.h"

#include <array>
#include <utility>

namespace quarnvel {

namespace {

template <typename T, std::size_t N> using Names = std::array<std::pair<T, std::string_view>, N>;

constexpr Names<CleanCategory, 5> categoryNames {{
    {CleanCategory::appCachesAndLogs, "appCachesAndLogs"},
    {CleanCategory::developerTools, "developerTools"},
    {CleanCategory::aiTools, "aiTools"},
    {CleanCategory::uninstalledAppLeftovers, "uninstalledAppLeftovers"},
    {CleanCategory::systemData, "systemData"},
}};

constexpr Names<CleanSafety, 3> safetyNames {{
    {CleanSafety::recommended, "recommended"},
    {CleanSafety::review, "review"},
    {CleanSafety::blocked, "blocked"},
}};

constexpr Names<CleanCacheRemovalMode, 2> modeNames {{
    {CleanCacheRemovalMode::permanent, "permanent"},
    {CleanCacheRemovalMode::trash, "trash"},
}};

constexpr Names<CleanSupplementalKind, 7> kindNames {{
    {CleanSupplementalKind::codexTemp, "codexTemp"},
    {CleanSupplementalKind::projectArtifact, "projectArtifact"},
    {CleanSupplementalKind::pnpmCache, "pnpmCache"},
    {CleanSupplementalKind::xcodeDeviceLogs, "xcodeDeviceLogs"},
    {CleanSupplementalKind::npmNpxCache, "npmNpxCache"},
    {CleanSupplementalKind::npmLogs, "npmLogs"},
    {CleanSupplementalKind::orphanContainer, "orphanContainer"},
}};

constexpr Names<CleanRemovalStatus, 3> statusNames {{
    {CleanRemovalStatus::removed, "removed"},
    {CleanRemovalStatus::skipped, "skipped"},
    {CleanRemovalStatus::failed, "failed"},
}};

template <typename T, std::size_t N> std::string_view nameOf(const Names<T, N> &names, T value)
{
    for (const auto &[candidate, name] : names) {
        if (candidate == value)
            return name;
    }
    return {};
}

template <typename T, std::size_t N> std::optional<T> valueOf(const Names<T, N> &names, std::string_view text)
{
    for (const auto &[value, name] : names) {
        if (name == text)
            return value;
    }
    return std::nullopt;
}

constexpr std::array<CleanCategory, 5> categories {CleanCategory::appCachesAndLogs, CleanCategory::developerTools,
    CleanCategory::aiTools, CleanCategory::uninstalledAppLeftovers, CleanCategory::systemData};

} // namespace

std::span<const CleanCategory> allCleanCategories()
{
    return categories;
}

std::string_view toString(CleanCategory value)
{
    return nameOf(categoryNames, value);
}
std::string_view toString(CleanSafety value)
{
    return nameOf(safetyNames, value);
}
std::string_view toString(CleanCacheRemovalMode value)
{
    return nameOf(modeNames, value);
}
std::string_view toString(CleanSupplementalKind value)
{
    return nameOf(kindNames, value);
}
std::string_view toString(CleanRemovalStatus value)
{
    return nameOf(statusNames, value);
}

template <> std::optional<CleanCategory> fromString<CleanCategory>(std::string_view text)
{
    return valueOf(categoryNames, text);
}
template <> std::optional<CleanSafety> fromString<CleanSafety>(std::string_view text)
{
    return valueOf(safetyNames, text);
}
template <> std::optional<CleanCacheRemovalMode> fromString<CleanCacheRemovalMode>(std::string_view text)
{
    return valueOf(modeNames, text);
}
template <> std::optional<CleanSupplementalKind> fromString<CleanSupplementalKind>(std::string_view text)
{
    return valueOf(kindNames, text);
}
template <> std::optional<CleanRemovalStatus> fromString<CleanRemovalStatus>(std::string_view text)
{
    return valueOf(statusNames, text);
}

} // namespace quarnvel
