#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quarnvel {

// SHA-256 fed in pieces; the digest as 64 lower-case hexadecimal digits.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream &) = delete;
    Sha256Stream &operator=(const Sha256Stream &) = delete;

    void update(std::string_view bytes);
    [[nodiscard]] std::string hexDigest();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

[[nodiscard]] std::string sha256Hex(std::string_view bytes);

} // namespace quarnvel
