#pragma once

#include "desktoptools/helper/DesktopToolsLease.h"

#include <string>
#include <vector>

namespace quarnvel::test {

[[nodiscard]] DesktopToolsState flagState(DesktopToolsState::Kind kind, std::int64_t value);
[[nodiscard]] DesktopToolsState smcState(
    const std::string &key, std::vector<std::uint8_t> bytes = {1}, const std::string &type = "ui8 ");
[[nodiscard]] DesktopToolsEffect effect(DesktopToolsState previous, DesktopToolsState applied);
// Mode 0 → 1, or target 5,000 → 6,000 RPM.
[[nodiscard]] DesktopToolsEffect fanEffect(const std::string &key);
// A valid lease of the test account and client, unless the effects break it.
[[nodiscard]] DesktopToolsLease sampleLease(DesktopToolsAction action, std::vector<DesktopToolsEffect> effects);
[[nodiscard]] DesktopToolsLease fanLease(const std::vector<std::string> &keys);
[[nodiscard]] DesktopToolsLease awakeLease();
[[nodiscard]] DesktopToolsLease withId(DesktopToolsLease lease, const char *id);

} // namespace quarnvel::test
