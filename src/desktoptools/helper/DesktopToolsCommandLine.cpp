/*
 * Sorts command lines by their flag and turns a request's fields into a checked structure. form
 * looks at the first argument after the program path, while parseRequest and checkGuardian go on
 * to the argument count and contents. A refused request carries the same sentence whichever field
 * failed.
 */
#include "desktoptools/helper/DesktopToolsCommandLine.h"

#include "platform/TextFields.h"

namespace quarnvel::DesktopToolsCommandLine {

// The prefix is tested before the exact flags, so a misspelt desktop flag comes out as unknown,
// not as notHelper.
DesktopToolsCommandForm form(std::span<const std::string> arguments)
{
    if (arguments.size() < 2 || !arguments[1].starts_with(helperPrefix))
        return DesktopToolsCommandForm::notHelper;
    if (arguments[1] == requestFlag)
        return DesktopToolsCommandForm::request;
    if (arguments[1] == guardianFlag)
        return DesktopToolsCommandForm::guardian;
    return DesktopToolsCommandForm::unknown;
}

DesktopToolsResult<DesktopToolsRequest> parseRequest(
    std::span<const std::string> arguments, std::optional<std::string_view> sudoUID)
{
    const auto invalid = std::unexpected(DesktopToolsError::refused(std::string(invalidRequestSentence)));
    if (arguments.size() != 7)
        return invalid;
    const auto action = desktopToolsActionFromString(arguments[2]);
    if (!action)
        return invalid;
    const auto leaseID = Uuid::fromString(arguments[3]);
    if (!leaseID)
        return invalid;
    const auto clientPID = wholeNumber<std::int32_t>(arguments[4]);
    if (!clientPID || *clientPID < 2)
        return invalid;
    // Both bounds are allowed: 60 and 86400 pass, 59 and 86401 do not.
    const auto duration = wholeNumber<std::int64_t>(arguments[5]);
    if (!duration || *duration < shortestLease || *duration > longestLease)
        return invalid;
    if (arguments[6] != "0" && arguments[6] != "1")
        return invalid;
    // A missing or unparsable SUDO_UID is refused, and so is 0, so root cannot be the invoking
    // account of a request.
    const auto invokingUID = sudoUID ? wholeNumber<std::uint32_t>(*sudoUID) : std::nullopt;
    if (!invokingUID || *invokingUID == 0)
        return invalid;
    return DesktopToolsRequest {*action, *leaseID, *clientPID, *duration, arguments[6] == "1", *invokingUID};
}

DesktopToolsResult<void> checkGuardian(std::span<const std::string> arguments)
{
    if (arguments.size() != 2 || arguments[1] != guardianFlag)
        return std::unexpected(DesktopToolsError::refused(std::string(invalidGuardianSentence)));
    return {};
}

} // namespace quarnvel::DesktopToolsCommandLine
