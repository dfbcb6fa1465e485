/*
 * Decides which addresses, server answers and command-line tokens the update check accepts.
 * validateHTTPS is the base: publicHTTPS parses a text and then applies it, and check applies it
 * to a response's address before looking at the status. An address that breaks any of its rules
 * gets the same refusal, so the caller can't tell which rule failed.
 */
#include "apps/updates/check/AppsUpdateParsing.h"

#include "foundation/Utf8.h"

#include <arpa/inet.h>

#include <algorithm>

namespace quarnvel {

namespace {

constexpr std::size_t longestToken = 256;
constexpr std::size_t longestURL = 8192;

bool isTokenByte(char c)
{
    // Capitals, slashes and spaces are not in the set, so one of them refuses the whole token.
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == '@'
        || c == '_';
}

// The parser decodes escapes in a host ("%7f"): a control character or space there names no
// public host, and the address it writes back would not parse again.
bool isHostByte(char c)
{
    // Where char is signed, bytes from 0x80 up are negative and would fail the comparison without
    // the cast.
    return static_cast<unsigned char>(c) > 0x20 && c != 0x7f;
}

bool isDigitOrDot(char c)
{
    return (c >= '0' && c <= '9') || c == '.';
}

// The resolver answers localhost and every name under it with the loopback address itself.
bool isLocalhost(const std::string &host)
{
    // The leading dot keeps a name such as mylocalhost.com or my.notlocalhost from matching.
    return host == "localhost" || host.ends_with(".localhost");
}

// inet_aton also reads "127.1", "0x7f.1" and "2130706433" as addresses, loopback among them.
bool isNumericAddress(const std::string &host)
{
    in_addr address {};
    return inet_aton(host.c_str(), &address) != 0;
}

} // namespace

std::expected<void, AppsUpdateError> AppsUpdateParsing::validateHTTPS(const AppsUpdateURL &url)
{
    const auto scheme = url.scheme();
    if (!scheme || asciiLowercase(*scheme) != "https")
        return std::unexpected(notPublicHTTPS());
    const auto host = url.host();
    if (!host || host->empty())
        return std::unexpected(notPublicHTTPS());
    if (url.user() || url.password())
        return std::unexpected(notPublicHTTPS());
    if (const auto port = url.port(); port && *port != "443")
        return std::unexpected(notPublicHTTPS());
    // The comparisons below are with lowercase text, so a host written LOCALHOST must be folded
    // first.
    const std::string lower = asciiLowercase(*host);
    // The colon test refuses IPv6 literals such as ::1.
    if (!std::ranges::all_of(lower, isHostByte) || lower.find(':') != std::string::npos || lower.ends_with(".local")
        || isLocalhost(lower) || lower.ends_with('.') || lower.find('.') == std::string::npos)
        return std::unexpected(notPublicHTTPS());
    // Both tests are needed: 1.2.3.4.5 is only digits and dots but no address to inet_aton, while
    // 0x7f.1 is an address with a letter in it.
    if (std::ranges::all_of(lower, isDigitOrDot) || isNumericAddress(lower))
        return std::unexpected(notPublicHTTPS());
    if (url.text().size() > longestURL)
        return std::unexpected(notPublicHTTPS());
    return {};
}

AppsUpdateError AppsUpdateParsing::notPublicHTTPS()
{
    return AppsUpdateError::refused("The update source must be a public HTTPS URL.");
}

std::optional<AppsUpdateURL> AppsUpdateParsing::publicHTTPS(std::string_view text)
{
    auto url = AppsUpdateURL::parse(text);
    if (!url || !validateHTTPS(*url))
        return std::nullopt;
    return url;
}

std::expected<void, AppsUpdateError> AppsUpdateParsing::check(const AppsUpdateHTTPResponse &response)
{
    // A response with a refused address and status 404 reports the address, not the status.
    if (auto valid = validateHTTPS(response.url); !valid)
        return valid;
    if (response.status >= 200 && response.status <= 299)
        return {};
    return std::unexpected(
        AppsUpdateError::network("The update server returned HTTP " + std::to_string(response.status) + "."));
}

bool AppsUpdateParsing::safeToken(std::string_view text)
{
    // The empty test must precede front(). A leading hyphen is refused because a command would
    // read the token as an option.
    return !text.empty() && text.size() <= longestToken && text.front() != '-' && std::ranges::all_of(text, isTokenByte);
}

} // namespace quarnvel
