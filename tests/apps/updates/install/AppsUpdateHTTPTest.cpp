/*
 * Exercises the update download function against a local HTTPS server. Each test registers routes
 * that answer, redirect, flood or stall, then fetches them with a byte cap and, where needed, a
 * stop token. The shared configuration carries the server's transport and the time limits, and a
 * test may change it between fetches. Results are mostly compared as sentences, and the server's
 * own record shows what was really requested or connected.
 */
#include "apps/updates/install/AppsUpdateHTTP.h"

#include "support/HttpsTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quarnvel {
namespace {

using test::HttpsRoute;
using test::HttpsTestServer;

// value() throws on an address that does not parse, so a mistake in a test address ends that test
// at once.
AppsUpdateURL url(const std::string &text)
{
    return AppsUpdateURL::parse(text).value();
}

HttpsRoute body(std::string text, int status = 200)
{
    HttpsRoute route;
    route.status = status;
    route.body = std::move(text);
    return route;
}

HttpsRoute redirect(const std::string &location)
{
    HttpsRoute route;
    route.status = 302;
    route.headers = {"Location: " + location};
    route.body = "moved";
    return route;
}

class AppsUpdateHTTPTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here makes GoogleTest skip the test body, so no test runs against a
        // server that is not there.
        ASSERT_TRUE(server.started()) << "the loopback HTTPS server did not start (openssl missing?)";
        // The transport leads the made-up host names to the local server. The production
        // configuration has none, which the first test checks.
        configuration.transport = server.transport();
    }

    // Reads the configuration at the moment of the call, so limits changed by a test apply from
    // its next fetch.
    AppsUpdateResult<AppsUpdateHTTPResponse> fetch(const std::string &path, std::int64_t cap, std::stop_token stop = {})
    {
        return AppsUpdateHTTP::fetch(url("https://updates.test" + path), cap, stop, configuration);
    }

    // Folds success and failure into one string, so a single comparison covers both and a mismatch
    // prints the real sentence.
    static std::string sentence(const AppsUpdateResult<AppsUpdateHTTPResponse> &result)
    {
        return result ? std::string("success") : result.error().message();
    }

    HttpsTestServer server;
    AppsUpdateLoaderConfiguration configuration;
};

const std::string sizeLimit = "The update response exceeded its size limit.";
const std::string badRedirect = "The update server redirected to an unsupported address.";

TEST_F(AppsUpdateHTTPTest, CapsAreClampedAndChooseTheResourceLimit)
{
    // A cap is kept between 1 byte and 33,554,432: 0 and -7 become 1, and 104,857,600 becomes the
    // upper limit.
    EXPECT_EQ(AppsUpdateHTTP::clampedCap(0), 1);
    EXPECT_EQ(AppsUpdateHTTP::clampedCap(-7), 1);
    EXPECT_EQ(AppsUpdateHTTP::clampedCap(100 * 1'048'576), 33'554'432);
    const auto production = AppsUpdateLoaderConfiguration::production();
    // Caps up to 4,194,304 bytes get the short limit of 40 seconds, and one byte more gets 120.
    // The limit follows the cap asked for, not the size of the answer.
    EXPECT_EQ(AppsUpdateHTTP::resourceSeconds(4'194'304, production), 40);
    EXPECT_EQ(AppsUpdateHTTP::resourceSeconds(4'194'305, production), 120);
    EXPECT_EQ(AppsUpdateHTTP::resourceSeconds(AppsUpdateHTTP::clampedCap(100 * 1'048'576), production), 120);
    EXPECT_EQ(production.idleSeconds, 30);
    EXPECT_FALSE(production.transport);

    server.route("/empty", body(""));
    server.route("/two", body("ab"));
    // Caps of 0 and -1 both act as 1, so an empty body fits and a body of two bytes does not.
    EXPECT_EQ(sentence(fetch("/empty", 0)), "success");
    EXPECT_EQ(sentence(fetch("/two", -1)), sizeLimit);
}

TEST_F(AppsUpdateHTTPTest, TheCapHoldsOnTheAnnouncedLengthAndOnEveryChunk)
{
    struct Case {
        const char *path;
        std::int64_t bytes;
        bool chunked;
        bool accepted;
    };
    // A body of exactly 1000 bytes passes and 1001 fails, with and without chunking. A chunked
    // answer announces no length, so there the cap can be enforced only by counting the bytes as
    // they arrive.
    const Case cases[] = {
        {"/exact", 1000, false, true},
        {"/over", 1001, false, false},
        {"/chunked-exact", 1000, true, true},
        {"/chunked-over", 1001, true, false},
    };
    for (const Case &c : cases) {
        HttpsRoute route;
        route.generatedBytes = c.bytes;
        route.chunked = c.chunked;
        server.route(c.path, route);
        const auto result = fetch(c.path, 1000);
        EXPECT_EQ(sentence(result), c.accepted ? "success" : sizeLimit) << c.path;
        if (result) {
            EXPECT_EQ(result->data.size(), 1000u) << c.path;
        }
    }
}

TEST_F(AppsUpdateHTTPTest, FiveRedirectsAreFollowedAndASixthIsRefused)
{
    // Alternating names: each hop is judged and connected by its own name.
    for (int i = 1; i <= 6; ++i) {
        // Hop 1 leads to hop 2 on the mirror, hop 2 to hop 3 on the first host, and so on, so each
        // redirect changes the host name.
        const std::string host = i % 2 ? "https://mirror.test" : "https://updates.test";
        server.route("/hop" + std::to_string(i), redirect(host + "/hop" + std::to_string(i + 1)));
    }
    server.route("/hop7", body("arrived"));
    server.route("/hop6", redirect("https://updates.test/hop7"));

    // Starting at hop 2 takes the redirects of hops 2 to 6, five in all, before the body. Starting
    // at hop 1 below adds the sixth, which fails with the same sentence as an unsupported address.
    const auto five = fetch("/hop2", 100);
    ASSERT_TRUE(five) << sentence(five);
    EXPECT_EQ(five->data, "arrived");
    EXPECT_EQ(five->status, 200);
    EXPECT_EQ(five->url.text(), "https://updates.test/hop7");
    EXPECT_EQ(sentence(fetch("/hop1", 100)), badRedirect);
}

TEST_F(AppsUpdateHTTPTest, ARedirectOffPublicHTTPSFailsBeforeConnecting)
{
    // Each target breaks a single rule: the scheme, a local name, the port or a literal IP
    // address.
    const char *targets[] = {"http://updates.test/never", "https://localhost/never", "https://updates.test:8443/never",
        "https://127.0.0.1/never"};
    for (const char *target : targets) {
        server.route("/away", redirect(target));
        EXPECT_EQ(sentence(fetch("/away", 100)), badRedirect) << target;
    }
    // A redirect followed to this server would have left a request for "/never" in the record.
    for (const auto &request : server.requests())
        EXPECT_EQ(request.path, "/away");
}

TEST_F(AppsUpdateHTTPTest, ErrorStatusesComeBackWithTheirBodies)
{
    server.route("/gone", body("no such page", 404));
    server.route("/broken", body("server trouble", 500));
    // An error status still counts as a successful fetch, so callers have to look at the status
    // themselves.
    const auto gone = fetch("/gone", 100);
    const auto broken = fetch("/broken", 100);
    ASSERT_TRUE(gone && broken);
    EXPECT_EQ(gone->status, 404);
    EXPECT_EQ(gone->data, "no such page");
    EXPECT_EQ(broken->status, 500);
    EXPECT_EQ(broken->data, "server trouble");
}

TEST_F(AppsUpdateHTTPTest, OnlyTheUserAgentIsSentAndNoCookieIsKept)
{
    HttpsRoute cookie = body("cookie set");
    cookie.headers = {"Set-Cookie: session=secret; Path=/"};
    server.route("/cookie", cookie);
    ASSERT_TRUE(fetch("/cookie", 100));
    // The second fetch is the one that would send the cookie back if the first had kept it.
    ASSERT_TRUE(fetch("/cookie", 100));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The complete header list is compared, so even an added Accept header would fail this.
    for (const auto &request : requests)
        EXPECT_EQ(
            request.headers, (std::vector<std::string> {"host: updates.test", "user-agent: Quarnvel/0.10 Updates"}));
}

TEST_F(AppsUpdateHTTPTest, CancellationConnectsNothingBeforeAndWinsDuring)
{
    std::stop_source before;
    before.request_stop();
    // The stop is requested before the call, and the connection count below shows that the server
    // was not even contacted.
    const auto early = fetch("/anything", 100, before.get_token());
    ASSERT_FALSE(early);
    ASSERT_TRUE(early.error().apps() && early.error().apps()->isCancelled());
    EXPECT_EQ(server.connections(), 0);

    // The stop arrives as the server answers with a body over the cap: cancellation still wins.
    std::stop_source during;
    HttpsRoute flood;
    flood.generatedBytes = 1 << 20;
    flood.chunked = true;
    // The stop is requested while the request is being served, when the oversized answer would
    // also fail on its cap of 100 bytes. The caller must hear of the cancellation, not of the
    // size.
    flood.onRequest = [&] { during.request_stop(); };
    server.route("/flood", flood);
    const auto late = fetch("/flood", 100, during.get_token());
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.error().apps() && late.error().apps()->isCancelled()) << late.error().message();

    // A stalled transfer is woken at once, long before any time limit.
    std::stop_source stalled;
    HttpsRoute stall;
    stall.generatedBytes = 100;
    // The server sends 10 of the 100 bytes and then goes quiet, so no further data will wake the
    // transfer.
    stall.stallAfter = 10;
    server.route("/stall", stall);
    // Stops the fetch from another thread after it has had 200 milliseconds to reach the stall.
    // The jthread joins when it is destroyed, before the stop source it refers to.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stalled.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    const auto woken = fetch("/stall", 100, stalled.get_token());
    // Ten seconds leaves room for a slow machine yet stays far below the production limits of 30
    // and 40 seconds, so a timeout cannot pass for a prompt cancellation.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ASSERT_FALSE(woken);
    EXPECT_TRUE(woken.error().apps() && woken.error().apps()->isCancelled());
}

TEST_F(AppsUpdateHTTPTest, IdleAndResourceLimitsEndAStalledAnswer)
{
    HttpsRoute stall;
    stall.generatedBytes = 100;
    stall.stallAfter = 10;
    server.route("/stall", stall);
    // The two limits are tested one at a time. Here the silence after the tenth byte ends the
    // fetch.
    configuration.idleSeconds = 1;
    EXPECT_EQ(sentence(fetch("/stall", 100)), "The request timed out.");

    configuration.idleSeconds = 30;
    // With 30 seconds of silence allowed, the limit on the whole transfer ends it instead. The cap
    // of 100 bytes falls in the small range, which is why this is the field to set.
    configuration.smallResourceSeconds = 1;
    EXPECT_EQ(sentence(fetch("/stall", 100)), "The request timed out.");
}

} // namespace
} // namespace quarnvel
