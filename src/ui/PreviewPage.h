#pragma once

#include <QString>

#include <array>

namespace quarnvel {

// The eight pages of the main window, in declaration order.
enum class PreviewPage { clean, software, optimize, analyze, status, duplicates, oldFiles, activity };

inline constexpr std::array allPreviewPages {PreviewPage::clean, PreviewPage::software, PreviewPage::optimize,
    PreviewPage::analyze, PreviewPage::status, PreviewPage::duplicates, PreviewPage::oldFiles, PreviewPage::activity};

// The raw value: the case name.
[[nodiscard]] QString toString(PreviewPage page);

} // namespace quarnvel
