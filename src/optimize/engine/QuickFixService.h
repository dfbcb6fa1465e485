#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// The per-user services the refresh before a run asks to quit, in their order.
enum class QuickFixService { inputMethod, spotlight, notifications, universalClipboard };

enum class QuickFixStatus { refreshed, skipped, failed, cancelled };

struct QuickFixOutcome {
    QuickFixService id = QuickFixService::inputMethod;
    QuickFixStatus status = QuickFixStatus::skipped;
    std::string reason;
    std::int64_t refreshedProcessCount = 0; // asked to quit, and did
    std::int64_t signalledProcessCount = 0; // received SIGTERM

    bool operator==(const QuickFixOutcome &) const = default;
};

[[nodiscard]] const std::array<QuickFixService, 4> &allQuickFixServices();
[[nodiscard]] std::string_view toString(QuickFixService service);
[[nodiscard]] std::optional<QuickFixService> quickFixServiceFromString(std::string_view text);
[[nodiscard]] std::string_view title(QuickFixService service);
// The last component of the service's executable path.
[[nodiscard]] std::string_view processName(QuickFixService service);

[[nodiscard]] std::string_view toString(QuickFixStatus status);
[[nodiscard]] std::optional<QuickFixStatus> quickFixStatusFromString(std::string_view text);

} // namespace quarnvel
