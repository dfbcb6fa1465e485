#include "optimize/engine/OptimizeUserError.h"

#include "platform/SysError.h"

namespace quarnvel {

OptimizeUserError OptimizeUserError::refused(std::string sentence)
{
    return {Kind::refused, std::move(sentence)};
}

OptimizeUserError OptimizeUserError::posix(const std::string &path, int code)
{
    return {Kind::posix, path + ": " + errnoText(code), code};
}

OptimizeUserError OptimizeUserError::fromClean(const CleanEngineError &error)
{
    if (error.isCancellation())
        return cancelled();
    return {Kind::clean, error.message(), error.code, error.kind};
}

OptimizeUserError OptimizeUserError::cancelled()
{
    return {Kind::cancelled, "The operation was cancelled."};
}

bool OptimizeUserError::isMissing() const
{
    return code == ENOENT && (kind == Kind::posix || (kind == Kind::clean && cleanKind == CleanEngineError::Kind::posix));
}

} // namespace quarnvel
