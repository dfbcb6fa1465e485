#pragma once

#include "desktoptools/helper/DesktopToolsLease.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The lease journal's JSON: compact, keys in field order, absent optionals left out; read
// by key, unknown keys ignored. Decoding checks types and ranges only, never validity.
namespace quarnvel::DesktopToolsLeaseJson {

[[nodiscard]] std::string encode(const DesktopToolsLease &lease);
[[nodiscard]] std::optional<DesktopToolsLease> decodeLease(std::string_view bytes);

// The journal: a JSON array of leases.
[[nodiscard]] std::string encode(const std::vector<DesktopToolsLease> &leases);
[[nodiscard]] std::optional<std::vector<DesktopToolsLease>> decodeJournal(std::string_view bytes);

} // namespace quarnvel::DesktopToolsLeaseJson
