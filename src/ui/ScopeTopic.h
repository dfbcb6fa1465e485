#pragma once

#include <QString>

#include <array>

namespace quarnvel {

// The sheets of the main window, in declaration order.
enum class ScopeTopic { overview, clean, optimize, ai, about, settings, diagnostics, hardware, wifi, recover };

inline constexpr std::array allScopeTopics {ScopeTopic::overview, ScopeTopic::clean, ScopeTopic::optimize,
    ScopeTopic::ai, ScopeTopic::about, ScopeTopic::settings, ScopeTopic::diagnostics, ScopeTopic::hardware,
    ScopeTopic::wifi, ScopeTopic::recover};

// The raw value: the case name.
[[nodiscard]] QString toString(ScopeTopic topic);
// One sentence about the topic; the information sheet shows it.
[[nodiscard]] QString message(ScopeTopic topic);

} // namespace quarnvel
