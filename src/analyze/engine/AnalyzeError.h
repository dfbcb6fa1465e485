#pragma once

#include <string>

namespace quarnvel {

// The engine's error; message() is the complete sentence the user sees.
struct AnalyzeError {
    enum class Kind {
        refused, // a rule said no
        filesystem, // a system call failed: subject, ": ", the system's text
        cancelled, // the caller cancelled the work
    };

    Kind kind = Kind::refused;
    std::string text;

    [[nodiscard]] static AnalyzeError refused(std::string text) { return {Kind::refused, std::move(text)}; }
    [[nodiscard]] static AnalyzeError filesystem(const std::string &subject, int code);
    [[nodiscard]] static AnalyzeError cancelled() { return {Kind::cancelled, "Cancelled."}; }

    [[nodiscard]] const std::string &message() const { return text; }
    bool operator==(const AnalyzeError &) const = default;
};

} // namespace quarnvel
