#include "platform/UniqueFd.h"

#include <unistd.h>

namespace quarnvel {

void UniqueFd::reset(int fd)
{
    if (m_fd >= 0)
        (void)::close(m_fd); // close errors after the last write carry nothing actionable here
    m_fd = fd;
}

} // namespace quarnvel
