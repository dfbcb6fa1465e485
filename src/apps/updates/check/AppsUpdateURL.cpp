/*
 * Wraps a libcurl URL handle as a value that can be copied, compared and derived from. Addresses
 * built from text or from another address end in adopt, which has the parser write the whole
 * address back and keeps that string beside the handle; equality and text() work on it. The
 * deriving methods change a duplicate of the handle, so the address they start from stays as it
 * was. The getters ask the handle for one part at a time.
 */
#include "apps/updates/check/AppsUpdateURL.h"

#include <curl/curl.h>

namespace quarnvel {

namespace {

// Any scheme parses, so that the HTTPS rule and not the parser refuses "http" or "ftp".
constexpr unsigned int parseFlags = CURLU_NON_SUPPORT_SCHEME;

// libcurl allocates the value, so it is copied and then released with curl_free. An absent part is
// an error code to libcurl and becomes nothing here.
std::optional<std::string> part(CURLU *handle, CURLUPart which, unsigned int flags = 0)
{
    char *value = nullptr;
    if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || value == nullptr)
        return std::nullopt;
    std::string result(value);
    curl_free(value);
    return result;
}

} // namespace

void AppsUpdateURL::Release::operator()(Curl_URL *handle) const
{
    curl_url_cleanup(handle);
}

AppsUpdateURL::AppsUpdateURL(Handle handle)
    : m_handle(std::move(handle))
{
}

// An address the parser cannot write back yields no object, so m_text is filled in whatever this
// returns.
std::optional<AppsUpdateURL> AppsUpdateURL::adopt(Handle handle)
{
    auto text = part(handle.get(), CURLUPART_URL);
    if (!text)
        return std::nullopt;
    AppsUpdateURL url(std::move(handle));
    url.m_text = std::move(*text);
    return url;
}

std::optional<AppsUpdateURL> AppsUpdateURL::parse(std::string_view text)
{
    // curl reads a C string: an embedded NUL would cut the address short.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    Handle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(text).c_str(), parseFlags) != CURLUE_OK)
        return std::nullopt;
    return adopt(std::move(handle));
}

AppsUpdateURL::AppsUpdateURL(const AppsUpdateURL &other)
    : m_handle(curl_url_dup(other.m_handle.get()))
    , m_text(other.m_text)
{
    // A failed duplicate would leave an object whose getters work on a null handle, so the copy
    // throws instead.
    if (!m_handle)
        throw std::bad_alloc();
}

AppsUpdateURL &AppsUpdateURL::operator=(const AppsUpdateURL &other)
{
    // The copy is made in full before it is moved in, so a throw from the duplicate leaves this
    // address unchanged.
    if (this != &other)
        *this = AppsUpdateURL(other);
    return *this;
}

AppsUpdateURL::~AppsUpdateURL() = default;

std::optional<AppsUpdateURL> AppsUpdateURL::resolving(std::string_view reference) const
{
    if (reference.find('\0') != std::string_view::npos)
        return std::nullopt;
    Handle handle(curl_url_dup(m_handle.get()));
    // Setting a whole URL on a handle that already holds one makes libcurl resolve it against the
    // old one: "b.zip" against the path "/a/x.xml" gives "/a/b.zip".
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(reference).c_str(), parseFlags) != CURLUE_OK)
        return std::nullopt;
    return adopt(std::move(handle));
}

std::optional<AppsUpdateURL> AppsUpdateURL::appendingPathComponent(std::string_view name) const
{
    // Read without decoding, so escapes already in the path survive the round trip. "/a" and "/a/"
    // both become "/a/name"; libcurl is not asked to escape name.
    std::string path = part(m_handle.get(), CURLUPART_PATH).value_or("/");
    if (!path.ends_with('/'))
        path.push_back('/');
    path += name;
    Handle handle(curl_url_dup(m_handle.get()));
    if (!handle || curl_url_set(handle.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    return adopt(std::move(handle));
}

std::optional<AppsUpdateURL> AppsUpdateURL::replacingQuery(std::string_view query) const
{
    const std::string text(query);
    Handle handle(curl_url_dup(m_handle.get()));
    if (!handle || curl_url_set(handle.get(), CURLUPART_QUERY, text.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    return adopt(std::move(handle));
}

std::optional<std::string> AppsUpdateURL::scheme() const
{
    return part(m_handle.get(), CURLUPART_SCHEME);
}

std::optional<std::string> AppsUpdateURL::host() const
{
    return part(m_handle.get(), CURLUPART_HOST);
}

std::optional<std::string> AppsUpdateURL::user() const
{
    return part(m_handle.get(), CURLUPART_USER);
}

std::optional<std::string> AppsUpdateURL::password() const
{
    return part(m_handle.get(), CURLUPART_PASSWORD);
}

std::optional<std::string> AppsUpdateURL::port() const
{
    // Without a default-port flag libcurl reports just a port written in the address, not the one
    // its scheme implies.
    return part(m_handle.get(), CURLUPART_PORT);
}

std::string AppsUpdateURL::path() const
{
    return part(m_handle.get(), CURLUPART_PATH, CURLU_URLDECODE).value_or("");
}

std::string AppsUpdateURL::pathExtension() const
{
    const std::string whole = path();
    std::string_view last = whole;
    // "/dl/App.tar.gz/" loses its trailing slash, then its folders, and gives "gz".
    while (last.ends_with('/'))
        last.remove_suffix(1);
    if (const auto slash = last.rfind('/'); slash != std::string_view::npos)
        last.remove_prefix(slash + 1);
    const auto dot = last.rfind('.');
    // A dot in first place starts a hidden name and not an extension, so ".zip" gives "".
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return std::string(last.substr(dot + 1));
}

} // namespace quarnvel
