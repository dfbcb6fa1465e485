#include "apps/updates/check/AppsUpdateParsing.h"

#include <gtest/gtest.h>

namespace quarnvel::test {
namespace {

const AppsUpdateError notPublic = AppsUpdateError::refused("The update source must be a public HTTPS URL.");

TEST(AppsUpdateRulesTest, PublicHTTPS)
{
    struct Case {
        std::string address;
        bool accepted;
    };
    const Case cases[] = {
        {"https://example.com/feed.xml", true},
        {"HTTPS://EXAMPLE.COM/feed.xml", true},
        {"https://example.com:443/feed.xml", true},
        {"http://example.com/feed.xml", false},
        {"ftp://example.com/feed.xml", false},
        {"https://user@example.com/", false},
        {"https://user:secret@example.com/", false},
        {"https://:secret@example.com/", false},
        {"https://example.com:8443/", false},
        {"https://localhost/", false},
        {"https://LOCALHOST/", false},
        {"https://printer.local/", false},
        // The resolver answers every name under localhost itself, and a final dot escapes the
        // suffix tests, so neither reaches a public host.
        {"https://x.localhost/", false},
        {"https://A.B.LOCALHOST/", false},
        {"https://localhost./", false},
        {"https://printer.local./", false},
        {"https://downloads.example.com./a", false},
        {"https://notlocalhost.example/", true},
        {"https://localhost.example.com/", true},
        {"https://intranet/", false},
        {"https://1.2.3.4/", false},
        {"https://127.1/", false},
        {"https://0x7f.1/", false},
        {"https://2130706433/", false},
        {"https://0x7f000001.example/", true}, // a name that only starts like a number
        {"https://[::1]/", false},
        {"https:/.%7f", false}, // the host decodes to a control character
        {"https://[2001:db8::1]/", false},
        {"https://example.com/" + std::string(8192, 'a'), false},
        {"https://example.com/" + std::string(8192 - 20, 'a'), true},
    };
    for (const Case &c : cases) {
        const auto url = AppsUpdateURL::parse(c.address);
        ASSERT_TRUE(url) << c.address;
        const auto verdict = AppsUpdateParsing::validateHTTPS(*url);
        EXPECT_EQ(verdict.has_value(), c.accepted) << c.address;
        if (!verdict) {
            EXPECT_EQ(verdict.error(), notPublic);
        }
        EXPECT_EQ(AppsUpdateParsing::publicHTTPS(c.address).has_value(), c.accepted) << c.address;
    }
    // What the parser refuses never becomes an address at all.
    for (const char *text : {"", "example.com/feed", "https://exa mple.com/", "https://example.com:99999/",
             "https://exa%20mple.com/"})
        EXPECT_FALSE(AppsUpdateParsing::publicHTTPS(text)) << text;
    EXPECT_FALSE(AppsUpdateParsing::publicHTTPS(std::string("https://example.com/\0.local", 26)));
}

TEST(AppsUpdateRulesTest, ResponseCheck)
{
    const auto response = [](const char *address, int status) {
        return AppsUpdateHTTPResponse {"", status, *AppsUpdateURL::parse(address)};
    };
    EXPECT_TRUE(AppsUpdateParsing::check(response("https://example.com/a", 204)));
    EXPECT_TRUE(AppsUpdateParsing::check(response("https://example.com/a", 200)));
    EXPECT_EQ(AppsUpdateParsing::check(response("https://example.com/a", 304)).error(),
        AppsUpdateError::network("The update server returned HTTP 304."));
    EXPECT_EQ(AppsUpdateParsing::check(response("https://example.com/a", 199)).error(),
        AppsUpdateError::network("The update server returned HTTP 199."));
    // The address is judged first, whatever the status.
    EXPECT_EQ(AppsUpdateParsing::check(response("http://example.com/a", 304)).error(), notPublic);
    EXPECT_EQ(AppsUpdateParsing::check(response("https://localhost/a", 200)).error(), notPublic);
}

TEST(AppsUpdateRulesTest, Tokens)
{
    struct Case {
        std::string token;
        bool safe;
    };
    const Case cases[] = {
        {"firefox", true},
        {"visual-studio-code", true},
        {"python@3.12", true},
        {"c++_tools.2", true},
        {std::string(256, 'a'), true},
        {std::string(257, 'a'), false},
        {"", false},
        {"-rf", false},
        {"Firefox", false},
        {"fire fox", false},
        {"fire/fox", false},
        {"fire;fox", false},
        {"caf\u00e9", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppsUpdateParsing::safeToken(c.token), c.safe) << c.token;
}

} // namespace
} // namespace quarnvel::test
