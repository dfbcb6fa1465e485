#include "foundation/qt/BackgroundWork.h"

namespace quarnvel {

QThreadPool &blockingPool()
{
    static QThreadPool pool;
    return pool;
}

} // namespace quarnvel
