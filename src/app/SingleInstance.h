#pragma once

#include <QObject>

#include <string>

class QLocalServer;

namespace quarnvel {

// One running copy per user. The first copy listens on a local socket in a private
// folder; a later copy asks it to come forward and steps aside.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        owner, // this copy runs and listens
        handedOver, // another copy was asked to come forward; this one exits
        unavailable, // the folder or socket cannot be used; this copy runs unguarded
    };
    // The relaunch after a move skips the check and takes the socket over.
    enum class Check { enforce, skip };

    // folder: a private folder of this user, created 0700 when missing.
    explicit SingleInstance(std::string folder, QObject *parent = nullptr);

    [[nodiscard]] Claim claim(Check check);

    static constexpr const char *socketName = "instance.socket";

signals:
    // A later copy asked this one to come forward.
    void activationRequested();

private:
    [[nodiscard]] bool handOver(const QString &path);
    void acceptConnections();

    std::string m_folder;
    QLocalServer *m_server;
};

} // namespace quarnvel
