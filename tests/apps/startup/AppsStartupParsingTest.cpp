/*
 * Checks how startup text and paths are interpreted: the disabled-service listing, integer fields,
 * the background item dump, and the choice of an item's owner and name. Each test feeds literal
 * input to static functions and compares the answers, so no command is run and no state carries
 * over. The listing parser is strict and refuses doubtful text with an error, whereas the field
 * and record parsers skip what they cannot read and carry on.
 */
#include "apps/startup/AppsStartup.h"

#include <gtest/gtest.h>

namespace quarnvel::test {
namespace {

// The three errors separate a listing that is empty or lacks its header or closing brace, one with
// an unreadable row, and one that contradicts itself.
const std::string incomplete = "The service manager's disabled-state inventory was empty or incomplete.";
const std::string invalidRow = "The service manager's disabled-state inventory contained an invalid row.";
const std::string conflicting = "The service manager's disabled-state inventory contained conflicting states.";

using States = std::map<std::string, bool>;

TEST(AppsStartupParsingTest, DisabledListingsParseOnlyTheirOwnShape)
{
    struct Case {
        std::string output;
        std::optional<States> states;
        std::string error;
    };
    // In the map true means disabled, so the words true and disabled agree, as do false and
    // enabled. That is why com.a.b listed as true and then disabled is accepted once, while true
    // and then enabled is a conflict. Labels with a space or without a dot are dropped without an
    // error, but a value running straight into the next label, or a word such as enabledx, spoils
    // the whole listing.
    const Case cases[] = {
        {"disabled services = {\n}\n", States {}, ""},
        {"  disabled services={}", States {}, ""},
        {"disabled services =\n{\n\n}", States {}, ""},
        {"disabled services = {\n\t\"com.a.b\" => disabled\n\t\"com.c.d\" => enabled\n}\n",
            States {{"com.a.b", true}, {"com.c.d", false}}, ""},
        {"disabled services = { \"com.a.b\" => true \"com.c.d\" => false }", States {{"com.a.b", true}, {"com.c.d", false}},
            ""},
        {"disabled services = {\n\"com.a.b\"\n=>\ntrue\n}", States {{"com.a.b", true}}, ""},
        {"disabled services = {\n\t\"com.a.b\" => true\n\t\"com.a.b\" => disabled\n}", States {{"com.a.b", true}}, ""},
        {"disabled services = {\n\t\"has space.x\" => true\n\t\"nodot\" => true\n\t\"com.c.d\" => false\n}",
            States {{"com.c.d", false}}, ""},
        {"", std::nullopt, incomplete},
        {"   \n", std::nullopt, incomplete},
        {"enabled services = {\n}", std::nullopt, incomplete},
        {"Disabled services = {\n}", std::nullopt, incomplete},
        {"disabled services = {\n\t\"com.a.b\" => true\n", std::nullopt, incomplete},
        {"disabled services = {", std::nullopt, incomplete},
        {"prefix\ndisabled services = {\n}", std::nullopt, incomplete},
        {"disabled services = {\n\t\"com.a.b\" => true\"com.c.d\" => false\n}", std::nullopt, invalidRow},
        {"disabled services = {\n\t\"com.a.b\" => true # comment\n}", std::nullopt, invalidRow},
        {"disabled services = {\n\t\"com.a.b\" => enabledx\n\t\"com.c.d\" => true\n}", std::nullopt, invalidRow},
        {"disabled services = {\n\tgarbage\n}", std::nullopt, invalidRow},
        {"disabled services = {\n\t\"com.a.b\" => maybe\n}", std::nullopt, invalidRow},
        {"disabled services = {\n\t\"com.a.b\" => true\n}\nlogin item associations = {\n}", std::nullopt, invalidRow},
        {"disabled services = {\n\t\"com.a.b\" => true\n\t\"com.a.b\" => enabled\n}", std::nullopt, conflicting},
    };
    for (const Case &c : cases) {
        const auto parsed = AppsStartup::verifiedDisabled(c.output);
        if (c.states) {
            ASSERT_TRUE(parsed) << c.output << ": " << parsed.error().message();
            EXPECT_EQ(*parsed, *c.states) << c.output;
        } else {
            ASSERT_FALSE(parsed) << c.output;
            EXPECT_EQ(parsed.error(), AppsError::refused(c.error)) << c.output;
        }
    }
}

TEST(AppsStartupParsingTest, IntegerFieldsAnswerFromTheFirstReadableLine)
{
    struct Case {
        std::string name;
        std::string text;
        std::optional<std::int32_t> value;
    };
    // An unreadable line is skipped rather than ending the search, so pid = 12a is passed over and
    // 77 is returned. Names are case-sensitive and values must fit 32 signed bits: 2147483648 is
    // one too large. Extra equals signs before the name are ignored, but a second one after the
    // value, or a trailing carriage return, makes the line unreadable.
    const Case cases[] = {
        {"pid", "pid = 1234", 1234},
        {"pid", "\tpid=1234\n", 1234},
        {"pid", "gui/501/x = {\n\tpid = 12a\n\tpid = 77\n}", 77},
        {"pid", "PID = 1234", std::nullopt},
        {"pid", "pid = 2147483648", std::nullopt},
        {"last exit code", "\tlast exit code = -2147483648\n", -2147483648},
        {"last exit code", "\tlast exit code = (never exited)\n", std::nullopt},
        {"last exit code", "last exit code = +9", 9},
        {"pid", "==pid = 5", 5},
        {"pid", "pid = 5 = 6", std::nullopt},
        {"pid", "pid =", std::nullopt},
        {"pid", "pid = 5\r", std::nullopt},
        {"pid", "", std::nullopt},
        {"pid", "pid = -", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppsStartup::integerField(c.name, c.text), c.value) << c.text;
}

using Record = AppsStartup::BackgroundRecord;

// The defaults stand for fields the dump left out or the parser rejected. The return fills the
// record by position, so the order of its members matters here.
Record record(std::string identifier, std::string name, std::optional<std::string> label = std::nullopt,
    std::optional<std::string> url = std::nullopt, AppsStartupKind kind = AppsStartupKind::unknown,
    AppsStartupStatus status = AppsStartupStatus::unknown)
{
    return {std::move(identifier), std::move(name), std::move(label), std::move(url), kind, status};
}

TEST(AppsStartupParsingTest, BackgroundRecordsComeFromTheAccountsSections)
{
    // For account 501, text before the first section, uid 502 and the non-numeric x are ignored,
    // while the sections for -2 and 0 are read as well. An empty Identifier discards record #2
    // despite its UUID, whereas #3, with no Identifier line, falls back to the UUID.
    const std::string dump = " #1:\n Identifier: before.section\n"
                             "========\n Records for UID 501 :\n========\n"
                             " #1:\n                 UUID: 1234\n                 Name: Mine\n"
                             "                 Type: login item, app\n          Disposition: [enabled, allowed]\n"
                             "           Identifier: com.mine.helper\n    Bundle Identifier: com.mine\n"
                             "                  URL: file:///Applications/Mine.app/\n"
                             " #2:\n           Identifier: \n                 UUID: 99\n"
                             " #3:\n                 UUID: only-uuid\n       Developer Name: Dev\n"
                             "                 Type: curated daemon\n          Disposition: [enabled, disallowed]\n"
                             "                  URL: relative/path\n"
                             "Records for UID 502:\n #1:\n Identifier: theirs\n"
                             "Records for UID -2:\n #1:\n Identifier: nobody.item\n Type: app\n URL: /usr/bin/x\n"
                             " Disposition: \n"
                             "Records for UID 0:\n #1:\n URL: file:///bad%zz\n Type: agent\n Disposition: requires approval\n"
                             "Records for UID x:\n #1:\n Identifier: unknown.section\n";
    // The name falls back from Name to Developer Name to the identifier. The label falls back from
    // the bundle identifier to a written Identifier, so the UUID-only record has none. File URLs
    // become plain paths without the trailing slash; a relative path or the broken escape %zz
    // leaves the URL empty, though the raw text still serves as identifier when nothing else does.
    const std::vector<Record> expected {
        record("com.mine.helper", "Mine", "com.mine", "/Applications/Mine.app", AppsStartupKind::loginItem,
            AppsStartupStatus::enabled),
        record("only-uuid", "Dev", std::nullopt, std::nullopt, AppsStartupKind::launchDaemon, AppsStartupStatus::disabled),
        record("nobody.item", "nobody.item", "nobody.item", "/usr/bin/x", AppsStartupKind::userItem),
        record("file:///bad%zz", "file:///bad%zz", std::nullopt, std::nullopt, AppsStartupKind::launchAgent,
            AppsStartupStatus::requiresApproval),
    };
    EXPECT_EQ(AppsStartup::parseBackground(dump, 501), expected);
    // Account 502 gets its own record plus the two from the -2 and 0 sections.
    EXPECT_EQ(AppsStartup::parseBackground(dump, 502).size(), 3u);
}

TEST(AppsStartupParsingTest, BackgroundKindsStatusesAndLimits)
{
    struct Case {
        std::string type;
        std::string disposition;
        AppsStartupKind kind;
        AppsStartupStatus status;
    };
    // Types and dispositions are matched without regard to case. Needing approval outranks
    // enabled, just as disallowed does in the previous test, and an unrecognised type such as
    // spotlight still yields a record, of unknown kind.
    const Case cases[] = {
        {"Login Item", "Enabled", AppsStartupKind::loginItem, AppsStartupStatus::enabled},
        {"legacy daemon", "allowed", AppsStartupKind::launchDaemon, AppsStartupStatus::enabled},
        {"app", "disabled", AppsStartupKind::userItem, AppsStartupStatus::disabled},
        {"developer", "[enabled, allowed]", AppsStartupKind::developer, AppsStartupStatus::enabled},
        {"spotlight", "[enabled, requires approval]", AppsStartupKind::unknown, AppsStartupStatus::requiresApproval},
        {"", "", AppsStartupKind::unknown, AppsStartupStatus::unknown},
    };
    for (const Case &c : cases) {
        const auto records = AppsStartup::parseBackground(
            "Records for UID 0\n#\nIdentifier: a.b\nType: " + c.type + "\nDisposition: " + c.disposition + "\n", 7);
        ASSERT_EQ(records.size(), 1u) << c.type;
        EXPECT_EQ(records[0].kind, c.kind) << c.type;
        EXPECT_EQ(records[0].status, c.status) << c.disposition;
    }
    // An identifier of 4,097 characters costs the whole record, but a name of 16,385 costs only
    // the name, so ok.id stands in for it.
    const std::string longName(16'385, 'n');
    const auto limited = AppsStartup::parseBackground("Records for UID 0\n#\nIdentifier: " + std::string(4'097, 'i')
            + "\n#\nIdentifier: ok.id\nName: " + longName + "\n",
        7);
    ASSERT_EQ(limited.size(), 1u);
    EXPECT_EQ(limited[0].name, "ok.id");
}

AppsApplication application(std::string url, std::string name)
{
    AppsApplication app;
    // The id is copied before url is moved from; swapping these two lines would leave the id with
    // unspecified content.
    app.id = url;
    app.url = std::move(url);
    app.displayName = std::move(name);
    return app;
}

TEST(AppsStartupParsingTest, OwnersAreTheInnermostBundleAndNamesFollowTheProgram)
{
    // The third path is a text prefix of the other two, so a match has to end at a path component.
    const std::vector<AppsApplication> apps {application("/Applications/Outer.app", "Outer"),
        application("/Applications/Outer.app/Contents/Helpers/Inner.app", "Inner"),
        application("/Applications/Outer", "Prefix")};
    EXPECT_FALSE(AppsStartup::owner(std::nullopt, apps));
    EXPECT_EQ(AppsStartup::owner("/Applications/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/inner", apps)->displayName,
        "Inner");
    EXPECT_EQ(AppsStartup::owner("/Applications/Outer.app/Contents/MacOS/outer", apps)->displayName, "Outer");
    EXPECT_EQ(AppsStartup::owner("/Applications/Outer.app", apps)->displayName, "Outer");
    // Outer.apps is a different folder, and the path with the parent step resolves to
    // /Applications/x, outside the bundle, so neither has an owner.
    EXPECT_FALSE(AppsStartup::owner("/Applications/Outer.apps/x", apps));
    EXPECT_FALSE(AppsStartup::owner("/Applications/Outer.app/../x", apps));

    const auto outer = apps[0];
    struct Case {
        std::optional<std::string> program;
        std::optional<AppsApplication> owner;
        std::string name;
    };
    // The program's file name is used unless the program is absent, relative or in a system folder
    // such as /usr/bin or /bin; then the label is kept. The owner makes no difference in these
    // rows: /bin/sh owned by Outer still gives the label.
    const Case cases[] = {
        {std::nullopt, outer, "com.example.job"},
        {std::nullopt, std::nullopt, "com.example.job"},
        {"/Applications/Outer.app/Contents/MacOS/agent", outer, "agent"},
        {"/usr/bin/env", std::nullopt, "com.example.job"},
        {"/bin/sh", outer, "com.example.job"},
        {"relative/tool", std::nullopt, "com.example.job"},
        {"/opt/tool/run", std::nullopt, "run"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppsStartup::displayName("com.example.job", c.program, c.owner), c.name) << c.program.value_or("-");
}

} // namespace
} // namespace quarnvel::test
