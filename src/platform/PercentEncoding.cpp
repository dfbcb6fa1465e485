/*
 * Turns bytes into percent-escaped text and back, one byte at a time, without regard to character
 * boundaries. Decoding passes unescaped bytes through, so it undoes the encoding only if the kept
 * punctuation doesn't include "%".
 */
#include "platform/PercentEncoding.h"

#include "platform/TextFields.h"

namespace quarnvel {

std::string percentEncoded(std::string_view bytes, std::string_view keptPunctuation)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(bytes.size());
    for (const char c : bytes) {
        // Shifting a negative char would give a negative index into digits. As an unsigned byte,
        // 0xE9 gives 14 and 9, written "%E9".
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
            || keptPunctuation.find(c) != std::string_view::npos;
        if (plain) {
            result.push_back(c);
        } else {
            result.push_back('%');
            result.push_back(digits[byte >> 4]);
            result.push_back(digits[byte & 0x0F]);
        }
    }
    return result;
}

std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes.push_back(text[i]);
            continue;
        }
        // Both digits must exist before they are read: "%4" fails with 2 >= 2, "%41" passes with 2
        // < 3.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return bytes;
}

} // namespace quarnvel
