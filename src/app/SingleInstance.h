#pragma once

#include "platform/UniqueFd.h"

#include <QObject>

#include <chrono>
#include <string>

class QLocalServer;

namespace quarnvel {

// One running copy per user. The running copy holds a lock file and listens on a local
// socket in a private folder; a later copy asks it to come forward and steps aside.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        owner, // this copy runs and listens
        handedOver, // another copy was asked to come forward; this one exits
        busy, // another copy holds the lock but does not answer yet (it is starting); this one exits
        unavailable, // the folder, lock or socket cannot be used; this copy exits rather than run unguarded
    };
    // The relaunch after a move waits for the copy it replaces to quit, then takes the
    // socket over even when that copy is still running.
    enum class Check { enforce, skip };

    static constexpr std::chrono::milliseconds defaultWait {10'000};

    // folder: a private folder of this user, created 0700 when missing. wait: how long a
    // claim waits for another copy's lock before giving up.
    explicit SingleInstance(std::string folder, std::chrono::milliseconds wait = defaultWait, QObject *parent = nullptr);

    [[nodiscard]] Claim claim(Check check);

    static constexpr const char *socketName = "instance.socket";

signals:
    // A later copy asked this one to come forward.
    void activationRequested();

private:
    [[nodiscard]] bool handOver(const QString &path);
    void acceptConnections();

    std::string m_folder;
    std::chrono::milliseconds m_wait;
    UniqueFd m_lock; // held while this copy runs
    UniqueFd m_folderFd; // names the socket when the folder's path is too long for one
    QLocalServer *m_server;
};

} // namespace quarnvel
