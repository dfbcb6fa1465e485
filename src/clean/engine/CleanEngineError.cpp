#include "clean/engine/CleanEngineError.h"

#include "platform/SysError.h"

namespace quarnvel {

CleanEngineError CleanEngineError::invalidPlan(std::string message)
{
    return {Kind::invalidPlan, std::move(message)};
}

CleanEngineError CleanEngineError::unsafePath(std::string message)
{
    return {Kind::unsafePath, std::move(message)};
}

CleanEngineError CleanEngineError::filesystem(std::string message)
{
    return {Kind::filesystem, std::move(message)};
}

CleanEngineError CleanEngineError::posix(const std::string &name, int code)
{
    return {Kind::posix, name + ": " + errnoText(code), code};
}

CleanEngineError CleanEngineError::directoryListingLimit(std::int64_t maximum)
{
    return {Kind::directoryListingLimit,
        "Directory entry limit " + std::to_string(maximum) + " reached; no incomplete tree is removable.", 0, maximum};
}

CleanEngineError CleanEngineError::cancelled()
{
    return {Kind::cancelled, "The operation was cancelled."};
}

CleanEngineError CleanEngineError::invalidSource(std::string message)
{
    return {Kind::invalidSource, std::move(message)};
}

CleanEngineError CleanEngineError::ineligible(std::string message)
{
    return {Kind::ineligible, std::move(message)};
}

} // namespace quarnvel
