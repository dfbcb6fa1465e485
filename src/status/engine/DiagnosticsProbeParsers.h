#pragma once

#include "platform/MountTable.h"
#include "status/engine/DiagnosticsReadings.h"

#include <functional>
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

// The distribution's name and version, then the kernel release: the system and its build.
[[nodiscard]] std::optional<std::string> systemText(
    const std::optional<std::string> &distribution, const std::optional<std::string> &kernelRelease);

// "vendor product" from DMI, else the device-tree model.
[[nodiscard]] std::optional<std::string> machineModel(const std::optional<std::string> &vendor,
    const std::optional<std::string> &product, const std::optional<std::string> &deviceTree);

// Active, Unevictable as wired, Zswap as compressed (each where the kernel has it) and
// MemAvailable as free, the figure Status counts as not used; MemTotal, Active and
// MemAvailable must be there.
[[nodiscard]] std::optional<DiagnosticsMemory> memory(std::string_view meminfo);

// The EFI variable's attributes then its data: the last byte 1 is "enabled", 0 "disabled".
[[nodiscard]] std::optional<std::string> secureBoot(std::string_view variable);

// The ACPI platform profile: "low-power" is on, any other profile off. Without one, the
// power-profiles daemon's profile: "power-saver" is on, any other off.
[[nodiscard]] std::optional<bool> lowPowerMode(
    const std::optional<std::string> &platformProfile, const std::function<std::optional<std::string>()> &daemonProfile);

struct NetworkInterface {
    std::string name;
    bool up = false;
};
// Tunnel interfaces that are up, once each, in numeric-aware name order.
[[nodiscard]] std::vector<std::string> tunnels(std::span<const NetworkInterface> interfaces);

// The mounts a user would call volumes: real local file systems mounted whole, in table order.
[[nodiscard]] std::vector<MountEntry> volumeMounts(std::string_view mountInfo);

} // namespace quarnvel::diagnostics
