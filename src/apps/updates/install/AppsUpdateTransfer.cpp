/*
 * Performs an HTTPS GET with libcurl and follows redirects itself. Each turn of the loop in
 * appsUpdateTransfer is one hop: configure sets up the easy handle, the header and body callbacks
 * record their findings in a Hop, and the loop then reads that Hop to fail, follow a redirect or
 * return the final status and address. A redirect target has to pass the HTTPS rule before the
 * next hop starts. A stop request may come from another thread and wakes the waiting poll.
 */
#include "apps/updates/install/AppsUpdateTransfer.h"

#include "apps/updates/check/AppsUpdateParsing.h"

#include <chrono>
#include <cmath>
#include <curl/curl.h>
#include <memory>
#include <strings.h>

namespace quarnvel {

namespace {

constexpr int maximumRedirects = 5;
constexpr long transferBufferBytes = 256 * 1024;

struct EasyRelease {
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};
struct MultiRelease {
    void operator()(CURLM *multi) const { curl_multi_cleanup(multi); }
};
// Frees the whole chain from its head, so a List owns every node appended to it.
struct ListRelease {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyRelease>;
using Multi = std::unique_ptr<CURLM, MultiRelease>;
using List = std::unique_ptr<curl_slist, ListRelease>;

// Codes such as 300 and 304 are left out, so they reach the request's head callback as final
// responses.
bool isRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What the platform's URL loading says of the same transport failures.
AppsUpdateError transportError(CURLcode code)
{
    // CURLE_OUT_OF_MEMORY also stands for setup and multi-handle failures in appsUpdateTransfer,
    // which have no transfer result of their own.
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return AppsUpdateError::network("The request timed out.");
    case CURLE_COULDNT_RESOLVE_HOST:
        return AppsUpdateError::network("A server with the specified hostname could not be found.");
    case CURLE_COULDNT_CONNECT:
        return AppsUpdateError::network("Could not connect to the server.");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        return AppsUpdateError::network(
            "An SSL error has occurred and a secure connection to the server cannot be made.");
    case CURLE_OUT_OF_MEMORY:
        return AppsUpdateError::network("The network connection failed.");
    default:
        return AppsUpdateError::network("The network connection was lost.");
    }
}

// The state of one hop, touched only by the transfer's own callbacks on this thread.
struct Hop {
    const AppsUpdateTransferRequest *request = nullptr;
    CURL *easy = nullptr;
    // Set by a callback just before it aborts the transfer. curl then reports a mere write error,
    // so the loop has to look here first.
    std::optional<AppsUpdateFailure> failure;
    std::optional<std::string> location; // of the head being read
    std::optional<std::string> redirectTarget;
    bool headAccepted = false;
    long status = 0;
};

// curl passes one header line per call, and returning a count other than the line's length aborts
// the transfer. Lines are gathered until the blank one that ends the head, where the decision is
// made.
std::size_t onHeader(char *data, std::size_t size, std::size_t count, void *context)
{
    auto &hop = *static_cast<Hop *>(context);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        hop.location.reset(); // a new head: an interim one may have come before
        return length;
    }
    if (line != "\r\n" && line != "\n") {
        constexpr std::string_view name = "location:";
        // The data is not null-terminated, so the size test keeps the comparison within bounds.
        // "Location: /v2/app.zip\r\n" is stored as "/v2/app.zip", and a repeated header replaces
        // the earlier value.
        if (line.size() > name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0) {
            line.remove_prefix(name.size());
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                line.remove_prefix(1);
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
                line.remove_suffix(1);
            hop.location = std::string(line);
        }
        return length;
    }
    long status = 0;
    curl_easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200)
        return length; // an interim head; the real one follows
    if (isRedirect(status) && hop.location) {
        hop.redirectTarget = hop.location;
        // The target is kept in the Hop, where the loop finds it before it considers the write
        // error that this return causes.
        return 0; // the body of a redirect is never read
    }
    // Stays at -1 when the length is unknown, so the head callback must accept a negative value.
    curl_off_t announced = -1;
    curl_easy_getinfo(hop.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    hop.status = status;
    if (auto refused = hop.request->head(status, announced)) {
        hop.failure = std::move(*refused);
        return 0;
    }
    hop.headAccepted = true;
    return length;
}

std::size_t onBody(char *data, std::size_t size, std::size_t count, void *context)
{
    auto &hop = *static_cast<Hop *>(context);
    const std::size_t length = size * count;
    if (!hop.headAccepted)
        return 0;
    // The view points into curl's own buffer and is valid just for this call; a callback that
    // needs the bytes later must copy them.
    if (auto refused = hop.request->body(std::string_view(data, length))) {
        hop.failure = std::move(*refused);
        return 0;
    }
    return length;
}

// curl keeps pointers to these lists instead of copying them, so they must live until the hop's
// transfer is over.
struct Options {
    List headers;
    List connectTo;
};

// Must run again for each hop, since the handle is reset in between. The first option that fails
// makes the later ones be skipped and the result false.
bool configure(CURL *easy, Hop &hop, const AppsUpdateURL &url, const AppsUpdateLoaderConfiguration &configuration,
    long remainingMilliseconds, Options &options)
{
    // Rounded up to whole seconds, as 0 would switch the low-speed check off: 0.4 becomes 1, and
    // 29.2 becomes 30, or 30000 ms for connecting.
    const auto idle = static_cast<long>(std::ceil(configuration.idleSeconds));
    bool set = curl_easy_setopt(easy, CURLOPT_CURLU, url.handle()) == CURLE_OK;
    set = set && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
    set = set && curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    set = set && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    set = set && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    set = set && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    set = set && curl_easy_setopt(easy, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED)) == CURLE_OK;
    set = set && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, idle * 1000) == CURLE_OK;
    // Together with the next option this ends a transfer that stays below one byte per second for
    // the idle time; curl reports it as a timeout.
    set = set && curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    set = set && curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, idle) == CURLE_OK;
    // To curl a timeout of 0 means no limit, so a deadline already reached becomes 1 ms instead.
    set = set && curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(1L, remainingMilliseconds)) == CURLE_OK;
    set = set && curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, transferBufferBytes) == CURLE_OK;
    set = set && curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader) == CURLE_OK;
    set = set && curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop) == CURLE_OK;
    set = set && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody) == CURLE_OK;
    set = set && curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop) == CURLE_OK;
    // curl's own "Accept: */*" goes too: the program sets one header at most.
    options.headers.reset(curl_slist_append(nullptr, "Accept:"));
    if (hop.request->userAgent)
        set = set && curl_easy_setopt(easy, CURLOPT_USERAGENT, hop.request->userAgent->c_str()) == CURLE_OK;
    set = set && options.headers && curl_easy_setopt(easy, CURLOPT_HTTPHEADER, options.headers.get()) == CURLE_OK;
    if (configuration.transport) {
        // Appending returns the head of the list, so ownership is released for the call and taken
        // back with the result; otherwise reset would free the list it is about to hold.
        for (const std::string &line : configuration.transport->connectTo())
            options.connectTo.reset(curl_slist_append(options.connectTo.release(), line.c_str()));
        set = set && curl_easy_setopt(easy, CURLOPT_CONNECT_TO, options.connectTo.get()) == CURLE_OK;
        set = set
            && curl_easy_setopt(easy, CURLOPT_CAINFO, configuration.transport->certificateAuthority().c_str())
                == CURLE_OK;
        set = set && curl_easy_setopt(easy, CURLOPT_PROXY, "") == CURLE_OK;
    }
    return set;
}

using SteadyClock = std::chrono::steady_clock;

} // namespace

AppsUpdateResult<AppsUpdateTransferOutcome> appsUpdateTransfer(
    const AppsUpdateTransferRequest &request, const AppsUpdateLoaderConfiguration &configuration, std::stop_token stop)
{
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    // The order of declaration matters: the stop callback below is destroyed first, then the easy
    // handle, then the multi handle, so a wakeup cannot reach a handle that is gone.
    Multi multi(curl_multi_init());
    Easy easy(curl_easy_init());
    if (!multi || !easy)
        return std::unexpected(transportError(CURLE_OUT_OF_MEMORY));
    // Wakes the poll below at once; the loop then sees the request and stops.
    std::stop_callback wake(stop, [&] { curl_multi_wakeup(multi.get()); });

    // One deadline covers all hops: with 600 seconds allowed and 200 spent on the first hop, the
    // second gets 400000 ms.
    const auto deadline = SteadyClock::now() + std::chrono::duration<double>(request.resourceSeconds);
    AppsUpdateURL url = request.url;
    for (int redirects = 0;; ++redirects) {
        Hop hop;
        hop.request = &request;
        hop.easy = easy.get();
        Options options;
        const auto remaining
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (!configure(easy.get(), hop, url, configuration, static_cast<long>(remaining), options))
            return std::unexpected(transportError(CURLE_OUT_OF_MEMORY));
        if (curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK)
            return std::unexpected(transportError(CURLE_OUT_OF_MEMORY));

        std::optional<CURLcode> done;
        while (!done && !stop.stop_requested()) {
            int running = 0;
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
                break;
            int queued = 0;
            while (CURLMsg *message = curl_multi_info_read(multi.get(), &queued)) {
                if (message->msg == CURLMSG_DONE)
                    done = message->data.result;
            }
            // Waits up to a second for network activity or a wakeup, which keeps the loop from
            // spinning.
            if (!done && running > 0)
                (void)curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
        }
        // The handle must leave the multi handle before it can be reset and added again for the
        // next hop.
        curl_multi_remove_handle(multi.get(), easy.get());

        if (stop.stop_requested())
            return std::unexpected(AppsError::cancelled());
        if (hop.failure)
            return std::unexpected(std::move(*hop.failure));
        if (hop.redirectTarget) {
            auto next = url.resolving(*hop.redirectTarget);
            // redirects starts at 0, so the fifth redirect tests 5 > 5 and is followed, while the
            // sixth tests 6 > 5 and is refused.
            if (redirects + 1 > maximumRedirects || !next || !AppsUpdateParsing::validateHTTPS(*next))
                return std::unexpected(request.redirectRefusal);
            url = std::move(*next);
            // Clears the options but keeps live connections and cached lookups, which the next hop
            // may reuse.
            curl_easy_reset(easy.get());
            continue;
        }
        if (!done)
            return std::unexpected(transportError(CURLE_OUT_OF_MEMORY));
        if (*done != CURLE_OK)
            return std::unexpected(transportError(*done));
        if (!hop.headAccepted)
            return std::unexpected(request.noResponse);
        return AppsUpdateTransferOutcome {hop.status, std::move(url)};
    }
}

} // namespace quarnvel
