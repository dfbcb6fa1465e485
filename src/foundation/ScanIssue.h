#pragma once

#include <string>

namespace quarnvel {

// A problem met during a scan that does not fail it.
struct ScanIssue {
    std::string path;
    std::string message;

    // Path, NUL and message.
    [[nodiscard]] std::string id() const
    {
        std::string joined = path;
        joined.push_back('\0');
        return joined + message;
    }

    bool operator==(const ScanIssue &) const = default;
};

} // namespace quarnvel
