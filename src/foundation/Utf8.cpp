#include "foundation/Utf8.h"

#include <cstdint>

namespace quarnvel {

namespace {

// Length of the well-formed sequence at the start of text (valid = true), or of its
// maximal ill-formed prefix, at least 1 (valid = false).
std::size_t sequenceLength(std::string_view text, bool &valid)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    valid = lead < 0x80;
    if (valid)
        return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        return 1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size())
            return i;
        const bool inRange = i == 1 ? byte(i) >= low && byte(i) <= high : byte(i) >= 0x80 && byte(i) <= 0xBF;
        if (!inRange)
            return i;
    }
    valid = true;
    return length;
}

// The text with each well-formed sequence handed to keep and each maximal ill-formed
// subsequence to replace.
template <typename Keep, typename Replace>
std::string withIllFormedReplaced(std::string_view text, Keep keep, Replace replace)
{
    std::string result;
    result.reserve(text.size());
    while (!text.empty()) {
        bool valid = false;
        const std::size_t length = sequenceLength(text, valid);
        if (valid)
            keep(result, text.substr(0, length));
        else
            replace(result, text.substr(0, length));
        text.remove_prefix(length);
    }
    return result;
}

constexpr auto append = [](std::string &result, std::string_view sequence) { result.append(sequence); };

} // namespace

bool isValidUtf8(std::string_view text)
{
    while (!text.empty()) {
        // Runs of ASCII, the common case, need no decoding.
        std::size_t ascii = 0;
        while (ascii < text.size() && static_cast<std::uint8_t>(text[ascii]) < 0x80)
            ++ascii;
        text.remove_prefix(ascii);
        if (text.empty())
            break;
        bool valid = false;
        text.remove_prefix(sequenceLength(text, valid));
        if (!valid)
            return false;
    }
    return true;
}

std::string withValidUtf8(std::string_view text)
{
    // One mark per maximal ill-formed subsequence, as Unicode recommends.
    return withIllFormedReplaced(text, append, [](std::string &result, std::string_view) { result += "\xEF\xBF\xBD"; });
}

std::string withEscapedBytes(std::string_view text)
{
    // A backslash is doubled, so a name that spells "\xFF" never reads as one holding the byte.
    const auto keep = [](std::string &result, std::string_view sequence) {
        if (sequence == "\\")
            result += "\\\\";
        else
            result.append(sequence);
    };
    return withIllFormedReplaced(text, keep, [](std::string &result, std::string_view bytes) {
        static constexpr char digits[] = "0123456789ABCDEF";
        for (const char c : bytes) {
            const auto byte = static_cast<std::uint8_t>(c);
            result += {'\\', 'x', digits[byte >> 4], digits[byte & 0xF]};
        }
    });
}

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string asciiLowercase(std::string_view text)
{
    std::string result(text);
    for (char &c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

std::string firstCharacters(std::string_view text, std::size_t count)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80 && characters++ == count)
            return std::string(text.substr(0, i));
    }
    return std::string(text);
}

} // namespace quarnvel
