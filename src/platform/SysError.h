#pragma once

#include <cerrno>
#include <expected>
#include <string>

namespace quarnvel {

// One failed system call: its name and errno.
struct SysError {
    const char *call = "";
    int code = 0;

    [[nodiscard]] std::string message() const;
    bool operator==(const SysError &) const = default;
};

template <typename T>
using SysResult = std::expected<T, SysError>;

[[nodiscard]] inline std::unexpected<SysError> sysFailure(const char *call, int code = errno)
{
    return std::unexpected(SysError{call, code});
}

// Text of an errno value, thread-safe.
[[nodiscard]] std::string errnoText(int code);

// Retries a call that failed with EINTR.
template <typename F>
auto retryOnInterrupt(F &&call)
{
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

} // namespace quarnvel

// Propagates the error of an expected value, or yields its value.
#define QV_TRY(expr)                                         \
    __extension__({                                          \
        auto &&qvTryResult_ = (expr);                        \
        if (!qvTryResult_)                                   \
            return std::unexpected(qvTryResult_.error());    \
        std::move(*qvTryResult_);                            \
    })
