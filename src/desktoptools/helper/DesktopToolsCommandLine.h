#pragma once

#include "desktoptools/helper/DesktopToolsAction.h"
#include "desktoptools/helper/DesktopToolsError.h"
#include "foundation/Uuid.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarnvel {

// The process exit codes of the desktop helper.
enum class DesktopToolsExitCode : int {
    success = 0,
    unknownForm = 64, // a desktop flag that is neither form; nothing is written
    notRoot = 77,
    refused = 78, // the reply carries the reason
};

// The two command lines the helper answers: a request (run by the application through
// sudo) and the guardian (run by the system service manager).
enum class DesktopToolsCommandForm { notHelper, unknown, request, guardian };

// One checked request line with its invoking account.
struct DesktopToolsRequest {
    DesktopToolsAction action = DesktopToolsAction::inspect;
    Uuid leaseID;
    std::int32_t clientPID = 0;
    std::int64_t durationSeconds = 0;
    bool endAfterCooling = false;
    std::uint32_t invokingUID = 0;

    bool operator==(const DesktopToolsRequest &) const = default;
};

namespace DesktopToolsCommandLine {

inline constexpr std::string_view helperPrefix = "--quarnvel-desktop";
inline constexpr std::string_view requestFlag = "--quarnvel-desktop-request";
inline constexpr std::string_view guardianFlag = "--quarnvel-desktop-watch";
inline constexpr std::int64_t shortestLease = 60;
inline constexpr std::int64_t longestLease = 86400;

inline constexpr std::string_view notRootSentence = "Desktop Tools requires its authorized root helper.";
inline constexpr std::string_view invalidRequestSentence = "The fixed helper request or invoking account is invalid.";
inline constexpr std::string_view invalidGuardianSentence = "Invalid guardian arguments.";

// Which form arguments (program path first) take.
[[nodiscard]] DesktopToolsCommandForm form(std::span<const std::string> arguments);
// The request form's seven elements, checked in the fixed order; sudoUID is the
// environment's "SUDO_UID", nothing when it is not set.
[[nodiscard]] DesktopToolsResult<DesktopToolsRequest> parseRequest(
    std::span<const std::string> arguments, std::optional<std::string_view> sudoUID);
// The guardian form takes its flag and nothing else.
[[nodiscard]] DesktopToolsResult<void> checkGuardian(std::span<const std::string> arguments);

} // namespace DesktopToolsCommandLine

} // namespace quarnvel
