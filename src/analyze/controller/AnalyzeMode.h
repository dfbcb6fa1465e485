#pragma once

#include <optional>
#include <string_view>

namespace quarnvel {

// Which result the Analyze page shows; the text value also keys both result caches.
enum class AnalyzeMode { currentFolder, biggestFiles };

[[nodiscard]] constexpr std::string_view toString(AnalyzeMode mode)
{
    return mode == AnalyzeMode::currentFolder ? "This Folder" : "Biggest Files";
}

[[nodiscard]] constexpr std::optional<AnalyzeMode> analyzeModeFromString(std::string_view text)
{
    if (text == "This Folder")
        return AnalyzeMode::currentFolder;
    if (text == "Biggest Files")
        return AnalyzeMode::biggestFiles;
    return std::nullopt;
}

} // namespace quarnvel
