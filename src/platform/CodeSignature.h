#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace quarnvel {

// Why a bundle's code signature did not pass.
struct CodeSignatureFailure {
    enum class Stage { open, verify };
    Stage stage = Stage::verify;
    std::string reason;
};

// Code-signature checks of other software's bundles. Linux has none, so production answers
// "not signed" for every bundle and whatever only signed code may do is refused; tests inject
// their own answers.
struct CodeSignatureChecker {
    // Strict validation of the bundle's signature, nested code included.
    std::function<std::expected<void, CodeSignatureFailure>(const std::string &bundlePath)> validate;
    // The identifier recorded in the signature, or nothing.
    std::function<std::optional<std::string>(const std::string &bundlePath)> signingIdentifier;
    // The requirement a replacement must meet to count as the same signed code, or nothing.
    std::function<std::optional<std::string>(const std::string &bundlePath)> designatedRequirement;
    // Strict validation that also demands the given requirement.
    std::function<std::expected<void, CodeSignatureFailure>(
        const std::string &bundlePath, const std::string &requirement)>
        validateRequirement;
    // The signing team, or nothing (ad hoc or unsigned).
    std::function<std::optional<std::string>(const std::string &bundlePath)> teamIdentifier;
    // Whether validate can pass for any bundle at all; Linux's checker never proves one.
    bool verifies = false;

    [[nodiscard]] static CodeSignatureChecker production();
};

} // namespace quarnvel
