#include "support/HttpsTestServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quarnvel::test {

namespace {

struct Authority {
    std::string folder;
    std::string certificate;
    std::string key;
    // Stays empty unless openssl succeeded; the constructor then returns without listening.
    std::string caFile;
};

// Made once per test program: a throwaway authority and one server certificate signed by it.
const Authority &authority()
{
    // Never destroyed: the clean-up below runs at exit and still reads it.
    static const Authority *made = new Authority([] {
        Authority a;
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/quarnvel-https-XXXXXX";
        if (!::mkdtemp(pattern))
            return a;
        a.folder = pattern;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // openssl reads it.
        std::ofstream(a.folder + "/ext.cnf") << "subjectAltName=DNS:updates.test,DNS:mirror.test\n"
                                                "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
        const std::string f = "'" + a.folder + "'";
        // -nodes leaves the keys unencrypted, so neither openssl nor the server asks for a
        // passphrase.
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        // The order matters: the authority signs the server's request, so it comes first. With &&
        // the first failure gives the exit status checked below.
        const std::string script = "cd " + f + " && openssl req -x509" + ec
            + " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Quarnvel Test Authority'"
              " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign"
              " && openssl req"
            + ec
            + " -keyout server.key -out server.csr -subj /CN=updates.test"
              " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
              " -extfile ext.cnf -out server.pem >/dev/null 2>&1";
        if (std::system(("(" + script + ") >/dev/null 2>&1").c_str()) != 0)
            return a;
        a.certificate = a.folder + "/server.pem";
        a.key = a.folder + "/server.key";
        a.caFile = a.folder + "/ca.pem";
        // The files live as long as the program; the folder goes when it ends.
        std::atexit([] { std::filesystem::remove_all(authority().folder); });
        return a;
    }());
    return *made;
}

bool writeAll(SSL *ssl, const char *data, std::size_t size)
{
    while (size > 0) {
        // SSL_write takes an int, so a call is given at most 1 MiB.
        const int n = SSL_write(ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeText(SSL *ssl, const std::string &text)
{
    return writeAll(ssl, text.data(), text.size());
}

std::string lower(std::string text)
{
    // The parameter is unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

HttpsTestServer::HttpsTestServer()
{
    const Authority &made = authority();
    if (made.caFile.empty())
        return;
    // A client that stops reading (a refused body) must not end the test program.
    ::signal(SIGPIPE, SIG_IGN);
    SSL_CTX *context = SSL_CTX_new(TLS_server_method());
    // The certificate is loaded before the key, so OpenSSL can refuse a key that does not belong
    // to it.
    if (!context || SSL_CTX_use_certificate_chain_file(context, made.certificate.c_str()) != 1
        || SSL_CTX_use_PrivateKey_file(context, made.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(context);
        return;
    }
    // From here the destructor releases the context and the listener, so the early return below
    // needs no clean-up.
    m_context = context;
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    // The port stays 0, so the kernel picks a free one and getsockname reads it back; servers can
    // run side by side.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 64) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    // Set only once the socket listens, which is what started() reports.
    m_port = ntohs(address.sin_port);
    // Tests fork right after this; a thread still starting holds the runtime's thread
    // registry, and a child forked then waits on it forever.
    std::latch running(1);
    m_acceptor = std::thread([this, &running] {
        running.count_down();
        acceptLoop();
    });
    running.wait();
}

// The order matters. Shutting the listener down wakes accept4, and joining the acceptor first
// means no thread or socket is added afterwards. Shutting the open sockets down then ends blocked
// reads and writes, so the connection threads can be joined.
HttpsTestServer::~HttpsTestServer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    if (m_acceptor.joinable())
        m_acceptor.join();
    {
        std::lock_guard lock(m_mutex);
        for (int fd : m_open)
            ::shutdown(fd, SHUT_RDWR);
    }
    // Joined without m_mutex, since serve takes it on its way out.
    for (std::thread &thread : m_threads)
        thread.join();
    // Closed only now, when no thread can still use the descriptor; the context likewise outlives
    // the connections made from it.
    if (m_listener >= 0)
        ::close(m_listener);
    SSL_CTX_free(static_cast<SSL_CTX *>(m_context));
}

const std::string &HttpsTestServer::certificateAuthority() const
{
    return authority().caFile;
}

AppsUpdateTransport HttpsTestServer::transport() const
{
    // Every host and port goes to this server; the names and the rules stay those asked for.
    return AppsUpdateTransport({"::127.0.0.1:" + std::to_string(m_port)}, certificateAuthority());
}

void HttpsTestServer::route(const std::string &path, HttpsRoute route)
{
    // A path set again replaces its route; an answer already under way keeps the copy it took.
    std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(route);
}

std::vector<HttpsRequest> HttpsTestServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::optional<HttpsRoute> HttpsTestServer::find(const std::string &path) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_routes.find(path);
    return found == m_routes.end() ? std::nullopt : std::optional(found->second);
}

void HttpsTestServer::acceptLoop()
{
    while (!m_stopping) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // A signal or a client that gave up early is no reason to stop; other errors, such as
            // that of a listener shut down, end the loop.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        ++m_connections;
        // Held until the thread is stored, so serve cannot remove fd from m_open before this is
        // done.
        std::lock_guard lock(m_mutex);
        m_open.push_back(fd);
        m_threads.emplace_back([this, fd] { serve(fd); });
    }
}

void HttpsTestServer::serve(int fd)
{
    // Head, chunk sizes and data are separate writes; without this, small ones could wait for the
    // client's acknowledgement.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SSL *ssl = SSL_new(static_cast<SSL_CTX *>(m_context));
    SSL_set_fd(ssl, fd);
    // Bytes read past one head stay here and begin the next request, so requests must come without
    // a body.
    std::string pending;
    if (SSL_accept(ssl) == 1) {
        for (;;) {
            std::size_t end;
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                char buffer[4096];
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0)
                    goto done;
                pending.append(buffer, static_cast<std::size_t>(n));
            }
            const std::string head = pending.substr(0, end);
            pending.erase(0, end + 4);

            HttpsRequest request;
            std::size_t lineStart = 0;
            for (bool first = true; lineStart < head.size(); first = false) {
                std::size_t lineEnd = head.find("\r\n", lineStart);
                if (lineEnd == std::string::npos)
                    lineEnd = head.size();
                const std::string line = head.substr(lineStart, lineEnd - lineStart);
                lineStart = lineEnd + 2;
                if (first) {
                    const auto space = line.find(' ');
                    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving length 6 - 3 - 1 =
                    // 2: "/a". A query stays part of the path.
                    request.path = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
                    continue;
                }
                const auto colon = line.find(':');
                request.headers.push_back(lower(line.substr(0, colon)) + line.substr(colon));
            }
            {
                // Recorded before the answer, so a client that has its answer finds its request in
                // requests().
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
            }
            HttpsRoute missing;
            missing.status = 404;
            missing.body = "not found";
            const HttpsRoute route = find(request.path).value_or(missing);
            // Runs on the connection's thread without m_mutex held, so it may call route() or
            // requests().
            if (route.onRequest)
                route.onRequest();
            const std::int64_t size
                = route.generatedBytes >= 0 ? route.generatedBytes : static_cast<std::int64_t>(route.body.size());
            std::string response = "HTTP/1.1 " + std::to_string(route.status) + " Scripted\r\n";
            for (const std::string &line : route.headers)
                response += line + "\r\n";
            if (route.chunked)
                response += "Transfer-Encoding: chunked\r\n";
            else
                response += "Content-Length: " + std::to_string(route.announcedLength.value_or(size)) + "\r\n";
            response += "\r\n";
            if (!writeText(ssl, response))
                break;

            static const std::string pattern = [] {
                std::string block(1 << 20, '\0');
                for (std::size_t i = 0; i < block.size(); ++i)
                    block[i] = static_cast<char>('a' + i % 26);
                return block;
            }();
            std::int64_t sent = 0;
            bool ok = true;
            while (ok && sent < size) {
                // With stallAfter 10 and a body of 40, the first piece is 10 bytes and the next is
                // 0, which starts the wait. A stallAfter equal to the size never stalls, as the
                // loop has ended by then.
                std::int64_t piece = std::min<std::int64_t>(size - sent, static_cast<std::int64_t>(pattern.size()));
                if (route.stallAfter >= 0)
                    piece = std::min(piece, route.stallAfter - sent);
                if (piece <= 0) {
                    // A stalled answer: nothing more until the test ends.
                    std::unique_lock lock(m_mutex);
                    // m_stopping is set under the same mutex, so the wake-up cannot fall between
                    // the check and the wait.
                    m_stopped.wait(lock, [this] { return m_stopping.load(); });
                    ok = false;
                    break;
                }
                // Generated bytes start again at 'a' with each piece, so byte 1,048,576 is an 'a'
                // whatever the alphabet's turn.
                const char *data
                    = route.generatedBytes >= 0 ? pattern.data() : route.body.data() + static_cast<std::size_t>(sent);
                if (route.chunked) {
                    char size16[32];
                    // The chunk size is hexadecimal: 26 bytes are announced as "1a".
                    std::snprintf(size16, sizeof size16, "%llx\r\n", static_cast<unsigned long long>(piece));
                    ok = writeText(ssl, size16);
                }
                ok = ok && writeAll(ssl, data, static_cast<std::size_t>(piece));
                if (route.chunked)
                    ok = ok && writeText(ssl, "\r\n");
                sent += piece;
            }
            if (!ok || (route.chunked && !writeText(ssl, "0\r\n\r\n")))
                break;
            // With 100 announced and 40 sent, the client sees the connection end 60 bytes early.
            if (route.announcedLength && *route.announcedLength != size)
                break; // the promised length was never going to come: close
        }
    }
done:
    SSL_shutdown(ssl);
    SSL_free(ssl);
    // Erased and closed under one lock, so the destructor never shuts down a number that has been
    // reused for another socket.
    std::lock_guard lock(m_mutex);
    std::erase(m_open, fd);
    ::close(fd);
}

} // namespace quarnvel::test
