#pragma once

#include <QString>

#include <array>

namespace quarnvel {

// The eight pages of the main window, in declaration order.
enum class AppPage { clean, software, optimize, analyze, status, duplicates, oldFiles, activity };

inline constexpr std::array allAppPages {AppPage::clean, AppPage::software, AppPage::optimize,
    AppPage::analyze, AppPage::status, AppPage::duplicates, AppPage::oldFiles, AppPage::activity};

// The raw value: the case name.
[[nodiscard]] QString toString(AppPage page);

} // namespace quarnvel
