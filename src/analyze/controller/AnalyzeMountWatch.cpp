#include "analyze/controller/AnalyzeMountWatch.h"

#include "platform/Sys.h"

#include <fcntl.h>
#include <unistd.h>

namespace quarnvel {

AnalyzeMountWatch::AnalyzeMountWatch(const std::string &mountTable, QObject *parent)
    : QObject(parent)
{
    auto table = sys::openat(AT_FDCWD, mountTable, O_RDONLY | O_CLOEXEC);
    if (!table)
        return;
    m_table = std::move(*table);
    m_notifier = std::make_unique<QSocketNotifier>(m_table.get(), QSocketNotifier::Exception);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        // The event stays raised until the table is read again from its start.
        char buffer[4096];
        (void)::lseek(m_table.get(), 0, SEEK_SET);
        while (::read(m_table.get(), buffer, sizeof buffer) > 0) {
        }
        emit changed();
    });
}

} // namespace quarnvel
