#pragma once

#include "apps/updates/install/AppsUpdateLoaderConfiguration.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quarnvel::test {

// What one path answers.
struct HttpsRoute {
    int status = 200;
    std::vector<std::string> headers; // extra lines, "Location: https://…"
    std::string body;
    std::int64_t generatedBytes = -1; // when set, that many pattern bytes instead of body
    std::optional<std::int64_t> announcedLength; // a Content-Length other than the real size
    bool chunked = false; // no Content-Length, chunked encoding
    std::int64_t stallAfter = -1; // stop sending after this many body bytes and hold the line
    std::function<void()> onRequest; // called when the request has arrived, before the answer
};

struct HttpsRequest {
    std::string path;
    std::vector<std::string> headers; // the lines as received, lower-cased names
};

// A TLS server on 127.0.0.1 for one test, with scripted routes. Its certificate names
// "updates.test" and "mirror.test" and comes from a throwaway authority made with openssl;
// transport() sends every public name the program asks for to this server.
class HttpsTestServer {
public:
    HttpsTestServer();
    HttpsTestServer(const HttpsTestServer &) = delete;
    HttpsTestServer &operator=(const HttpsTestServer &) = delete;
    ~HttpsTestServer();

    [[nodiscard]] bool started() const { return m_port != 0; }
    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] const std::string &certificateAuthority() const;
    [[nodiscard]] AppsUpdateTransport transport() const;

    void route(const std::string &path, HttpsRoute route);
    [[nodiscard]] std::vector<HttpsRequest> requests() const;
    [[nodiscard]] int connections() const { return m_connections.load(); }

private:
    void acceptLoop();
    void serve(int fd);
    [[nodiscard]] std::optional<HttpsRoute> find(const std::string &path) const;

    void *m_context = nullptr; // SSL_CTX
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping = false;
    std::atomic<int> m_connections = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    std::map<std::string, HttpsRoute> m_routes;
    std::vector<HttpsRequest> m_requests;
    std::vector<int> m_open;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

} // namespace quarnvel::test
