#pragma once

#include <QThreadPool>

namespace quarnvel {

// Our own pool for blocking work, so long file walks never starve Qt's global pool.
QThreadPool &blockingPool();

} // namespace quarnvel
