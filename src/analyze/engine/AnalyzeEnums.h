#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quarnvel {

// Stored by their text values, which are the case names; a text that names no case gives
// nothing, and the document that holds it is unreadable.

enum class AnalyzeSizeBasis { logical, allocated, metadataPhysical, metadataLogical };
enum class AnalyzeSizeStatus { sized, estimated, incomplete, partial };
enum class AnalyzeIssueKind { protected_, unreadable, changed, budget, nestedVolume, unsupported };
enum class AnalyzeBudgetReason { entries, depth, duration, directChildren };
enum class AnalyzeIndexAvailability { available, partial, unavailable };
enum class AnalyzeKind {
    folder,
    backup,
    archive,
    diskImage,
    installerApp,
    image,
    video,
    audio,
    design,
    document,
    developer,
    data,
    hiddenFolder,
    alias,
    other,
    incomplete,
};

template <typename E> struct AnalyzeEnumNames;

template <> struct AnalyzeEnumNames<AnalyzeSizeBasis> {
    static constexpr std::array<std::string_view, 4> names {
        "logical", "allocated", "metadataPhysical", "metadataLogical"};
};
template <> struct AnalyzeEnumNames<AnalyzeSizeStatus> {
    static constexpr std::array<std::string_view, 4> names {"sized", "estimated", "incomplete", "partial"};
};
template <> struct AnalyzeEnumNames<AnalyzeIssueKind> {
    static constexpr std::array<std::string_view, 6> names {
        "protected", "unreadable", "changed", "budget", "nestedVolume", "unsupported"};
};
template <> struct AnalyzeEnumNames<AnalyzeBudgetReason> {
    static constexpr std::array<std::string_view, 4> names {"entries", "depth", "duration", "directChildren"};
};
template <> struct AnalyzeEnumNames<AnalyzeIndexAvailability> {
    static constexpr std::array<std::string_view, 3> names {"available", "partial", "unavailable"};
};
template <> struct AnalyzeEnumNames<AnalyzeKind> {
    static constexpr std::array<std::string_view, 16> names {"folder", "backup", "archive", "diskImage", "installerApp",
        "image", "video", "audio", "design", "document", "developer", "data", "hiddenFolder", "alias", "other",
        "incomplete"};
};

template <typename E> [[nodiscard]] constexpr std::string_view toString(E value)
{
    return AnalyzeEnumNames<E>::names[static_cast<std::size_t>(value)];
}

// The case whose text value equals text exactly (case-sensitive), or nothing. Not constexpr:
// the Clean and Apps engines declare the same template, and the views include them together.
template <typename E> [[nodiscard]] std::optional<E> fromString(std::string_view text)
{
    const auto &names = AnalyzeEnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text)
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// Every kind, in the order of the list of all cases.
[[nodiscard]] constexpr std::array<AnalyzeKind, 16> allAnalyzeKinds()
{
    std::array<AnalyzeKind, 16> kinds {};
    for (std::size_t i = 0; i < kinds.size(); ++i)
        kinds[i] = static_cast<AnalyzeKind>(i);
    return kinds;
}

} // namespace quarnvel
