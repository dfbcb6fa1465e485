#include "platform/CodeSignature.h"

namespace quarnvel {

CodeSignatureChecker CodeSignatureChecker::production()
{
    return {
        [](const std::string &) -> std::expected<void, CodeSignatureFailure> {
            return std::unexpected(CodeSignatureFailure {CodeSignatureFailure::Stage::verify, "The code is not signed."});
        },
        [](const std::string &) -> std::optional<std::string> { return std::nullopt; },
    };
}

} // namespace quarnvel
