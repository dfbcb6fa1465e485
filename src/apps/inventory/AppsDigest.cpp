/*
 * Computes SHA-256 digests through OpenSSL's EVP interface: constructing a Sha256Stream starts the
 * digest, update adds bytes in as many pieces as wanted, and hexDigest ends it.
 */
#include "apps/inventory/AppsDigest.h"

#include <openssl/evp.h>

namespace quarnvel {

struct Sha256Stream::Context {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(context); }
};

Sha256Stream::Sha256Stream() : m_context(std::make_unique<Context>())
{
    EVP_DigestInit_ex(m_context->context, EVP_sha256(), nullptr);
}

// Defined here, where Context is complete, because unique_ptr needs the full type to delete it.
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::string_view bytes) { EVP_DigestUpdate(m_context->context, bytes.data(), bytes.size()); }

std::string Sha256Stream::hexDigest()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // This closes the digest, so hexDigest is called once and no update may follow.
    EVP_DigestFinal_ex(m_context->context, digest, &length);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xa3 becomes "a3".
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0xf];
    }
    return text;
}

std::string sha256Hex(std::string_view bytes)
{
    Sha256Stream stream;
    stream.update(bytes);
    return stream.hexDigest();
}

} // namespace quarnvel
