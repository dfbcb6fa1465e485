#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

namespace test {
class HttpsTestServer;
}

// Where a test's transfers really go: its loopback server behind the public names, its own
// certificate authority, no proxy. Only the test server can make one, so no setting or
// variable can point the program's transfers elsewhere.
class AppsUpdateTransport {
public:
    [[nodiscard]] const std::vector<std::string> &connectTo() const { return m_connectTo; }
    [[nodiscard]] const std::string &certificateAuthority() const { return m_certificateAuthority; }

private:
    friend class test::HttpsTestServer;
    AppsUpdateTransport(std::vector<std::string> connectTo, std::string certificateAuthority)
        : m_connectTo(std::move(connectTo))
        , m_certificateAuthority(std::move(certificateAuthority))
    {
    }

    std::vector<std::string> m_connectTo; // "host:port:address:port" lines
    std::string m_certificateAuthority; // a PEM file
};

// The limits of the HTTPS loader and the artefact downloader, in seconds.
struct AppsUpdateLoaderConfiguration {
    double idleSeconds = 30; // no byte for this long ends a transfer, connecting included
    double smallResourceSeconds = 40; // a whole fetch with a cap of at most 4 MiB
    double largeResourceSeconds = 120; // a whole fetch with a larger cap
    double downloadResourceSeconds = 900; // a whole artefact download
    std::optional<AppsUpdateTransport> transport;

    [[nodiscard]] static AppsUpdateLoaderConfiguration production() { return {}; }
};

} // namespace quarnvel
