#include "privileged/PrivilegedError.h"

#include "foundation/Utf8.h"
#include "platform/SysError.h"

namespace quarnvel {

PrivilegedError PrivilegedError::filesystem(const std::string &name, int code)
{
    // The sentence is shown: a name that is not UTF-8 reads with its odd bytes escaped.
    return {Kind::filesystem, withEscapedBytes(name) + ": " + errnoText(code), code};
}

} // namespace quarnvel
