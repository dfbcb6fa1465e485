/*
 * Builds a checker whose every answer is a refusal: both validations fail at the verify stage,
 * whatever the bundle or requirement, the three lookups return nothing and verifies stays false.
 */
#include "platform/CodeSignature.h"

namespace quarnvel {

CodeSignatureChecker CodeSignatureChecker::production()
{
    const auto unsigned_ = [](const std::string &) -> std::expected<void, CodeSignatureFailure> {
        return std::unexpected(CodeSignatureFailure {CodeSignatureFailure::Stage::verify, "The code is not signed."});
    };
    const auto none = [](const std::string &) -> std::optional<std::string> { return std::nullopt; };
    return {
        unsigned_,
        none,
        none,
        [unsigned_](const std::string &path, const std::string &) { return unsigned_(path); },
        none,
        false,
    };
}

} // namespace quarnvel
