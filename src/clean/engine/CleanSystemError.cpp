#include "clean/engine/CleanSystemError.h"

#include "clean/engine/CleanEngineError.h"

namespace quarnvel {

CleanSystemError CleanSystemError::filesystem(const std::string &name, int code)
{
    return {Kind::filesystem, CleanEngineError::posix(name, code).text, code};
}

} // namespace quarnvel
