#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct Curl_URL;

namespace quarnvel {

// An address parsed once by libcurl's URL parser. The HTTPS rule judges this parsed form
// and the loader hands the same handle to the transfer, so both see one reading of it.
class AppsUpdateURL {
public:
    // Nothing when the parser refuses the text (no scheme, spaces, a bad host or port).
    [[nodiscard]] static std::optional<AppsUpdateURL> parse(std::string_view text);

    AppsUpdateURL(const AppsUpdateURL &other);
    AppsUpdateURL &operator=(const AppsUpdateURL &other);
    AppsUpdateURL(AppsUpdateURL &&) noexcept = default;
    AppsUpdateURL &operator=(AppsUpdateURL &&) noexcept = default;
    ~AppsUpdateURL();

    // A reference (absolute, or relative to this address) resolved to an absolute address.
    [[nodiscard]] std::optional<AppsUpdateURL> resolving(std::string_view reference) const;
    // This address with one more path component.
    [[nodiscard]] std::optional<AppsUpdateURL> appendingPathComponent(std::string_view name) const;
    // This address with its whole query replaced by the given one (already escaped).
    [[nodiscard]] std::optional<AppsUpdateURL> replacingQuery(std::string_view query) const;

    [[nodiscard]] std::optional<std::string> scheme() const;
    [[nodiscard]] std::optional<std::string> host() const;
    [[nodiscard]] std::optional<std::string> user() const;
    [[nodiscard]] std::optional<std::string> password() const;
    [[nodiscard]] std::optional<std::string> port() const;
    // The path with escapes decoded, "" when there is none.
    [[nodiscard]] std::string path() const;
    // Text after the last "." of the path's last component, "" when there is none.
    [[nodiscard]] std::string pathExtension() const;
    // The whole address as the parser writes it back.
    [[nodiscard]] const std::string &text() const { return m_text; }
    // For the transfer (CURLOPT_CURLU); this object keeps owning it.
    [[nodiscard]] Curl_URL *handle() const { return m_handle.get(); }

    bool operator==(const AppsUpdateURL &other) const { return m_text == other.m_text; }

private:
    struct Release {
        void operator()(Curl_URL *handle) const;
    };
    using Handle = std::unique_ptr<Curl_URL, Release>;

    explicit AppsUpdateURL(Handle handle);
    [[nodiscard]] static std::optional<AppsUpdateURL> adopt(Handle handle);

    Handle m_handle;
    std::string m_text;
};

} // namespace quarnvel
