/*
 * Declares a SHA-256 hasher that keeps its library state behind a private type. Pieces go in
 * through update() in order, and a single call of finish() or finishHex() ends the hash.
 */
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace quarnvel {

// SHA-256 fed in pieces.
class Sha256 {
public:
    using Digest = std::array<unsigned char, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void update(std::string_view bytes);
    [[nodiscard]] Digest finish();
    // 64 lower-case hexadecimal characters.
    [[nodiscard]] static std::string hex(const Digest &digest);
    [[nodiscard]] std::string finishHex() { return hex(finish()); }

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

} // namespace quarnvel
