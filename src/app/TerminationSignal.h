#pragma once

#include "platform/UniqueFd.h"

#include <QObject>

class QSocketNotifier;

namespace quarnvel {

// Turns SIGTERM (sent at logout and by service managers) into a termination request on
// the main thread. The handler only writes one byte to a socket pair; one instance per
// process.
class TerminationSignal : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignal(QObject *parent = nullptr);
    ~TerminationSignal() override;

    // false when the socket pair or the handler could not be set up.
    [[nodiscard]] bool installed() const { return m_notifier != nullptr; }

signals:
    void requested();

private:
    void drain();

    UniqueFd m_readEnd;
    UniqueFd m_writeEnd;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace quarnvel
