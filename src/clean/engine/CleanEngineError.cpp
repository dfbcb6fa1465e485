/*
 * Builds the engine's errors and translates those of the file helpers. Factories for cases that
 * FileError also has go through FileError and convert back, so an error reads the same whether the
 * engine or a file helper raised it. The other factories set the kind and sentence directly and
 * leave code and maximum at zero.
 */
#include "clean/engine/CleanEngineError.h"

namespace quarnvel {

namespace {

// The switch has no default, so a compiler can warn when FileError gains a kind that isn't mapped.
// The return after it covers a value outside the enum.
CleanEngineError::Kind cleanKind(FileError::Kind kind)
{
    switch (kind) {
    case FileError::Kind::unsafePath:
        return CleanEngineError::Kind::unsafePath;
    case FileError::Kind::posix:
        return CleanEngineError::Kind::posix;
    case FileError::Kind::directoryListingLimit:
        return CleanEngineError::Kind::directoryListingLimit;
    case FileError::Kind::cancelled:
        return CleanEngineError::Kind::cancelled;
    }
    return CleanEngineError::Kind::posix;
}

} // namespace

CleanEngineError::CleanEngineError(Kind kind, std::string text, int code, std::int64_t maximum)
    : kind(kind)
    , text(std::move(text))
    , code(code)
    , maximum(maximum)
{
}

CleanEngineError::CleanEngineError(const FileError &error)
    : CleanEngineError(cleanKind(error.kind), error.text, error.code, error.maximum)
{
}

CleanEngineError CleanEngineError::invalidPlan(std::string message)
{
    return {Kind::invalidPlan, std::move(message)};
}

CleanEngineError CleanEngineError::unsafePath(std::string message)
{
    // The return converts through the implicit FileError constructor, which is why that
    // constructor can't be explicit.
    return FileError::unsafePath(std::move(message));
}

CleanEngineError CleanEngineError::filesystem(std::string message)
{
    return {Kind::filesystem, std::move(message)};
}

CleanEngineError CleanEngineError::posix(const std::string &name, int code)
{
    return FileError::posix(name, code);
}

CleanEngineError CleanEngineError::directoryListingLimit(std::int64_t maximum)
{
    return FileError::directoryListingLimit(maximum);
}

CleanEngineError CleanEngineError::cancelled()
{
    return FileError::cancelled();
}

CleanEngineError CleanEngineError::invalidSource(std::string message)
{
    return {Kind::invalidSource, std::move(message)};
}

CleanEngineError CleanEngineError::ineligible(std::string message)
{
    // The message may be empty, so callers should test isIneligible() rather than the text.
    return {Kind::ineligible, std::move(message)};
}

} // namespace quarnvel
