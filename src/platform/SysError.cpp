#include "platform/SysError.h"

#include <cstring>

namespace quarnvel {

std::string errnoText(int code)
{
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in buffer.
    return strerror_r(code, buffer, sizeof buffer);
}

std::string SysError::message() const
{
    return std::string(call) + ": " + errnoText(code);
}

} // namespace quarnvel
