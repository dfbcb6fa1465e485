#pragma once

#include "platform/MountTable.h"
#include "status/engine/DiagnosticsReadings.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The kernel's texts as the diagnostics probes read them; anything malformed is absent.
namespace quarnvel::diagnostics {

inline constexpr std::size_t maximumKernelText = 4096;

// A short kernel text (DMI field, device-tree model, profile): 1 to 4,096 bytes, cut at
// the first zero byte, without trailing blanks, valid UTF-8 and not empty.
[[nodiscard]] std::optional<std::string> kernelText(std::string_view bytes);

// "vendor product" from DMI, else the device-tree model.
[[nodiscard]] std::optional<std::string> machineModel(const std::optional<std::string> &vendor,
    const std::optional<std::string> &product, const std::optional<std::string> &deviceTree);

// Active, Unevictable as wired, Zswap as compressed and MemFree; MemTotal, Active and
// MemFree must be there.
[[nodiscard]] std::optional<DiagnosticsMemory> memory(std::string_view meminfo);

// The EFI variable's attributes then its data: the last byte 1 is "enabled", 0 "disabled".
[[nodiscard]] std::optional<std::string> secureBoot(std::string_view variable);

// The ACPI platform profile: "low-power" is on, any other profile off.
[[nodiscard]] std::optional<bool> lowPowerMode(const std::optional<std::string> &profile);

struct NetworkInterface {
    std::string name;
    bool up = false;
};
// Tunnel interfaces that are up, once each, in numeric-aware name order.
[[nodiscard]] std::vector<std::string> tunnels(std::span<const NetworkInterface> interfaces);

// The mounts a user would call volumes: real file systems mounted whole, in table order.
[[nodiscard]] std::vector<MountEntry> volumeMounts(std::string_view mountInfo);

} // namespace quarnvel::diagnostics
