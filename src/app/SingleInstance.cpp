#include "app/SingleInstance.h"

#include "platform/Sys.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <thread>

#include <sys/un.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr QByteArrayView activateMessage = "activate\n";
constexpr int handOverMilliseconds = 2000;
constexpr auto pollInterval = std::chrono::milliseconds {50};

// The folder, created with its parents where missing, must be a real folder of ours that nobody else can enter; a folder we own
// with a wider mode is narrowed, anything else is refused.
SysResult<UniqueFd> openPrivateFolder(const std::string &path)
{
    // On a fresh account the state folder above it may not exist yet.
    if (auto made = sys::createDirectories(path, 0700); !made)
        return std::unexpected(made.error());
    UniqueFd folder = QV_TRY(sys::openat(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    const RawStat info = QV_TRY(sys::fstat(folder.get()));
    if (info.owner != ::getuid())
        return sysFailure("fstat", EPERM);
    if ((info.mode & 0077) != 0 && ::fchmod(folder.get(), 0700) != 0)
        return sysFailure("fchmod");
    return folder;
}

} // namespace

SingleInstance::SingleInstance(std::string folder, std::chrono::milliseconds wait, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_wait(wait)
    , m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

SingleInstance::Claim SingleInstance::claim(Check check)
{
    auto folder = openPrivateFolder(m_folder);
    if (!folder)
        return Claim::unavailable;
    auto lock = sys::openat(folder->get(), "instance.lock", O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (!lock)
        return Claim::unavailable;

    // The running copy holds the lock for as long as it runs, so two copies starting
    // together cannot both become the owner. A copy that holds it but does not answer
    // yet is starting; the wait for it is bounded.
    // A socket address holds 108 bytes, of which Qt keeps two for the NULs of an abstract
    // name; a deep home reaches the folder through its descriptor instead.
    std::string socket = m_folder + "/" + socketName;
    if (socket.size() + 2 > sizeof(sockaddr_un::sun_path)) {
        m_folderFd = std::move(*folder);
        socket = "/proc/self/fd/" + std::to_string(m_folderFd.get()) + "/" + socketName;
    }
    const QString path = QString::fromStdString(socket);
    const auto deadline = std::chrono::steady_clock::now() + m_wait;
    for (;;) {
        if (::flock(lock->get(), LOCK_EX | LOCK_NB) == 0) {
            m_lock = std::move(*lock);
            break;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Claim::unavailable;
        if (check == Check::enforce && handOver(path))
            return Claim::handedOver;
        if (std::chrono::steady_clock::now() >= deadline) {
            if (check == Check::enforce)
                return Claim::busy;
            break; // the copy being replaced has not quit yet; this one runs all the same
        }
        std::this_thread::sleep_for(pollInterval);
    }

    // A relaunched copy may run without the lock; a later copy finds it by its socket.
    if (check == Check::enforce && handOver(path))
        return Claim::handedOver;
    QLocalServer::removeServer(path);
    return m_server->listen(path) ? Claim::owner : Claim::unavailable;
}

bool SingleInstance::handOver(const QString &path)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(handOverMilliseconds))
        return false;
    socket.write(activateMessage.data(), activateMessage.size());
    const bool written = socket.waitForBytesWritten(handOverMilliseconds);
    socket.disconnectFromServer();
    return written;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            if (socket->readLine(activateMessage.size() + 1) == activateMessage)
                emit activationRequested();
            socket->disconnectFromServer();
        });
    }
}

} // namespace quarnvel
