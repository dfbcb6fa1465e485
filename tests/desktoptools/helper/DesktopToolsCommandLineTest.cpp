/*
 * Checks how a helper's argument list is first sorted into a form and then validated word by word.
 * The form depends on the option word, so parseRequest() and checkGuardian() still have to judge
 * the number and content of the words. Request lines come from requestLine(), whose defaults are
 * valid; each refusal case spoils one part of the line or the invoking uid, and the same error is
 * expected for all of them. The last test pins the text names of the actions.
 */
#include "desktoptools/helper/DesktopToolsCommandLine.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using Arguments = std::vector<std::string>;
namespace Line = DesktopToolsCommandLine;

const std::string leaseID = "0F8E2D44-1C6B-4A3E-9C5D-7B2A1E0F3D9C";

// The parameter order is not the word order: the lease is the last parameter but the fourth word,
// ahead of pid, seconds and flag. A complete line has seven words, counting the program path.
Arguments requestLine(std::string action = "fanCool", std::string pid = "4242", std::string seconds = "86400",
    std::string flag = "0", std::string lease = leaseID)
{
    return {"/opt/quarnvel/desktophelper", "--quarnvel-desktop-request", std::move(action), std::move(lease),
        std::move(pid), std::move(seconds), std::move(flag)};
}

TEST(DesktopToolsCommandLine, FormsAreToldApart)
{
    // An option that starts with --quarnvel-desktop without being one of the exact words is
    // unknown, not notHelper. The guardian line keeps its form despite the extra word, because
    // rejecting that word is left to checkGuardian().
    const std::pair<Arguments, DesktopToolsCommandForm> cases[] = {
        {{"quarnvel"}, DesktopToolsCommandForm::notHelper},
        {{"quarnvel", "--quarnvel-moved"}, DesktopToolsCommandForm::notHelper},
        {{"quarnvel", "--quarnvel-desktop-request"}, DesktopToolsCommandForm::request},
        {{"quarnvel", "--quarnvel-desktop-watch", "extra"}, DesktopToolsCommandForm::guardian},
        {{"quarnvel", "--quarnvel-desktop"}, DesktopToolsCommandForm::unknown},
        {{"quarnvel", "--quarnvel-desktop-requests"}, DesktopToolsCommandForm::unknown},
    };
    for (const auto &[arguments, form] : cases)
        EXPECT_EQ(Line::form(arguments), form) << arguments.back();
}

TEST(DesktopToolsCommandLine, RequestLineIsCheckedInFull)
{
    const auto request = Line::parseRequest(requestLine("fanCool", "4242", "86400", "1"), "501");
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, (DesktopToolsRequest {DesktopToolsAction::fanCool, *Uuid::fromString(leaseID), 4242, 86400,
                            true, 501}));
    // These are the lowest accepted values: pid 2, 60 seconds and invoking uid 1. The request
    // above covers the upper end of 86400 seconds.
    EXPECT_TRUE(Line::parseRequest(requestLine("inspect", "2", "60"), "1"));
    EXPECT_TRUE(Line::parseRequest(requestLine("removeHelper", "2", "60", "0", "0f8e2d44-1c6b-4a3e-9c5d-7b2a1e0f3d9c"), "1"));

    Arguments six = requestLine();
    six.pop_back();
    Arguments eight = requestLine();
    eight.push_back("0");
    struct Case {
        const char *name;
        Arguments arguments;
        std::optional<std::string_view> sudoUID;
    };
    // Numeric cases sit just outside a limit where there is one: 2147483648 is 2^31 and 4294967296
    // is 2^32, one more than a signed and an unsigned 32-bit integer can hold. The UUID without
    // dashes is 32 digits plus 1234, which gives the usual 36 characters, so a length check alone
    // would accept it.
    const Case cases[] = {
        {"pid 1", requestLine("fanCool", "1"), "501"},
        {"pid 0", requestLine("fanCool", "0"), "501"},
        {"pid negative", requestLine("fanCool", "-5"), "501"},
        {"pid beyond 32 bits", requestLine("fanCool", "2147483648"), "501"},
        {"pid with sign", requestLine("fanCool", "+42"), "501"},
        {"59 seconds", requestLine("fanCool", "4242", "59"), "501"},
        {"86401 seconds", requestLine("fanCool", "4242", "86401"), "501"},
        {"seconds as text", requestLine("fanCool", "4242", "day"), "501"},
        {"flag 2", requestLine("fanCool", "4242", "86400", "2"), "501"},
        {"flag empty", requestLine("fanCool", "4242", "86400", ""), "501"},
        {"unknown action", requestLine("fanTurbo"), "501"},
        {"action letter case", requestLine("FanCool"), "501"},
        {"bad UUID", requestLine("fanCool", "4242", "86400", "0", "0F8E2D44-1C6B-4A3E-9C5D-7B2A1E0F3D9"), "501"},
        {"UUID without dashes", requestLine("fanCool", "4242", "86400", "0", "0F8E2D441C6B4A3E9C5D7B2A1E0F3D9C1234"), "501"},
        {"SUDO_UID missing", requestLine(), std::nullopt},
        {"SUDO_UID 0", requestLine(), "0"},
        {"SUDO_UID text", requestLine(), "admin"},
        {"SUDO_UID negative", requestLine(), "-1"},
        {"SUDO_UID beyond 32 bits", requestLine(), "4294967296"},
        {"6 arguments", six, "501"},
        {"8 arguments", eight, "501"},
    };
    for (const Case &c : cases) {
        const auto result = Line::parseRequest(c.arguments, c.sudoUID);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), DesktopToolsError::refused("The fixed helper request or invoking account is invalid."))
            << c.name;
    }
}

TEST(DesktopToolsCommandLine, GuardianTakesNoArguments)
{
    EXPECT_TRUE(Line::checkGuardian(Arguments {"helper", "--quarnvel-desktop-watch"}));
    const auto extra = Line::checkGuardian(Arguments {"helper", "--quarnvel-desktop-watch", "now"});
    ASSERT_FALSE(extra);
    EXPECT_EQ(extra.error(), DesktopToolsError::refused("Invalid guardian arguments."));
}

TEST(DesktopToolsAction, TextsRoundTripExactly)
{
    // The count has to change together with the list of actions. The loop then proves that each
    // listed action has a text that leads back to it.
    EXPECT_EQ(allDesktopToolsActions.size(), 13u);
    for (const DesktopToolsAction action : allDesktopToolsActions)
        EXPECT_EQ(desktopToolsActionFromString(toString(action)), action);
    EXPECT_EQ(toString(DesktopToolsAction::removeHelper), "removeHelper");
    EXPECT_EQ(desktopToolsActionFromString("restoreall"), std::nullopt);
    EXPECT_EQ(desktopToolsActionFromString(""), std::nullopt);
}

} // namespace
} // namespace quarnvel
