#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quarnvel {

// SHA-256 fed in pieces; the digest comes back as 64 lower-case hexadecimal characters.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void update(std::string_view bytes);
    [[nodiscard]] std::string finishHex();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

} // namespace quarnvel
