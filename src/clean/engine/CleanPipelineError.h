/*
 * Carries the error of either engine through one result type and answers what to say and whether
 * the work was cancelled by asking the error it holds. Both constructors are implicit, so a
 * function can return either error as it is.
 */
#pragma once

#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanSystemError.h"

#include <expected>
#include <string>
#include <variant>

namespace quarnvel {

// A failure of a Clean pipeline: the home-folder engine's or the System-files feature's
// error, passed on unchanged.
struct CleanPipelineError {
    std::variant<CleanEngineError, CleanSystemError> error;

    CleanPipelineError(CleanEngineError engine)
        : error(std::move(engine))
    {
    }
    CleanPipelineError(CleanSystemError system)
        : error(std::move(system))
    {
    }

    [[nodiscard]] const std::string &message() const
    {
        return std::visit([](const auto &e) -> const std::string & { return e.message(); }, error);
    }
    [[nodiscard]] bool isCancellation() const
    {
        if (const auto *engine = std::get_if<CleanEngineError>(&error))
            return engine->isCancellation();
        // The home-folder error has already returned above, so the variant holds the System error
        // here.
        return std::get<CleanSystemError>(error).kind == CleanSystemError::Kind::cancelled;
    }

    bool operator==(const CleanPipelineError &) const = default;
};

template <typename T> using CleanPipelineResult = std::expected<T, CleanPipelineError>;

} // namespace quarnvel
