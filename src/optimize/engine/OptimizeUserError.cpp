/*
 * Builds the one error type that user-side maintenance returns, from its own checks, from system
 * calls or from the errors of other layers. The conversions keep cancellation and errno intact, as
 * callers decide by them.
 */
#include "optimize/engine/OptimizeUserError.h"

#include "clean/engine/CleanEngineError.h"
#include "platform/SysError.h"
#include "platform/fs/FileError.h"

namespace quarnvel {

OptimizeUserError OptimizeUserError::refused(std::string sentence)
{
    return {Kind::refused, std::move(sentence)};
}

OptimizeUserError OptimizeUserError::posix(const std::string &path, int code)
{
    return {Kind::posix, path + ": " + errnoText(code), code};
}

OptimizeUserError OptimizeUserError::fromFile(const FileError &error)
{
    // Cancellation keeps its own kind; passed on as an ordinary error, it would be shown as a
    // failure.
    if (error.isCancellation())
        return cancelled();
    // The code is kept only when it is an errno, because isMissing compares it with ENOENT and
    // could misread another number.
    return {Kind::passedOn, error.message(), error.kind == FileError::Kind::posix ? error.code : 0};
}

OptimizeUserError OptimizeUserError::fromClean(const CleanEngineError &error)
{
    if (error.isCancellation())
        return cancelled();
    return {Kind::passedOn, error.message(), error.kind == CleanEngineError::Kind::posix ? error.code : 0};
}

OptimizeUserError OptimizeUserError::cancelled()
{
    return {Kind::cancelled, "The operation was cancelled."};
}

bool OptimizeUserError::isMissing() const
{
    return code == ENOENT && (kind == Kind::posix || kind == Kind::passedOn);
}

} // namespace quarnvel
