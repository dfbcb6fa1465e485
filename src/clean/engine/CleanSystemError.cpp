#include "clean/engine/CleanSystemError.h"

#include "clean/engine/CleanEngineError.h"
#include "foundation/Utf8.h"

namespace quarnvel {

CleanSystemError CleanSystemError::filesystem(const std::string &name, int code)
{
    // The sentence is shown: a name that is not UTF-8 reads with its odd bytes escaped.
    return {Kind::filesystem, CleanEngineError::posix(withEscapedBytes(name), code).text, code};
}

} // namespace quarnvel
