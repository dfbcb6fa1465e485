#pragma once

#include "platform/UniqueFd.h"

#include <QObject>
#include <QSocketNotifier>

#include <memory>
#include <string>

namespace quarnvel {

// Tells when the mount table changes: the kernel marks a mountinfo file with a priority
// event on every mount, unmount and move.
class AnalyzeMountWatch : public QObject {
    Q_OBJECT

public:
    // Watches nothing when the table cannot be opened.
    explicit AnalyzeMountWatch(const std::string &mountTable, QObject *parent = nullptr);

signals:
    void changed();

private:
    UniqueFd m_table;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace quarnvel
