/*
 * Computes SHA-256 through OpenSSL's EVP digest functions: the constructor starts the digest,
 * update() adds bytes in order and finish() ends it, after which a further hash needs a new
 * object.
 */
#include "finders/Sha256.h"

#include <openssl/evp.h>

namespace quarnvel {

struct Sha256::Context {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256()
    : m_context(std::make_unique<Context>())
{
    EVP_DigestInit_ex(m_context->context, EVP_sha256(), nullptr);
}

// Defined here because unique_ptr needs the complete Context to delete it.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes)
{
    EVP_DigestUpdate(m_context->context, bytes.data(), bytes.size());
}

Sha256::Digest Sha256::finish()
{
    Digest digest {};
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context->context, digest.data(), &length);
    return digest;
}

std::string Sha256::hex(const Digest &digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const unsigned char byte : digest) {
        // High half first: 0x1f becomes "1f".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0xf]);
    }
    return text;
}

} // namespace quarnvel
