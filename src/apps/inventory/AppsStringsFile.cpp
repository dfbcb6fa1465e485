/*
 * Turns the bytes of a strings table into a map from key to text, or gives nullopt when they
 * cannot be read. The bytes are tried as a property list first; failing that, they are decoded to
 * UTF-8 and read as `key = value;` entries, optionally inside braces. The text path is all or
 * nothing: one malformed entry discards the entries read before it. The text reader works on a
 * view with a position that moves only forward, so the decoded string has to outlive it.
 */
#include "apps/inventory/AppsStringsFile.h"

#include "foundation/Utf8.h"
#include "platform/PropertyList.h"

#include <cstdint>

namespace quarnvel {

namespace {

// Expects the bytes after the byte order mark. An odd length or an unpaired surrogate fails the
// whole text instead of being replaced.
std::optional<std::string> utf16ToUtf8(std::string_view bytes, bool littleEndian)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        // Builds one code unit from two bytes: 41 00 gives 0x0041 in little endian. The even
        // length checked above keeps at + 1 in range.
        const auto unit = [&](std::size_t at) {
            const auto a = static_cast<unsigned char>(bytes[at]);
            const auto b = static_cast<unsigned char>(bytes[at + 1]);
            return static_cast<char32_t>(littleEndian ? (b << 8 | a) : (a << 8 | b));
        };
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF) {
            // i + 3 is the last byte of the low half, so a text ending after a high half stops
            // here before unit reads past the end.
            if (i + 3 >= bytes.size())
                return std::nullopt;
            const char32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra step of i then passes over the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        appendUtf8(out, c);
    }
    return out;
}

// The byte order mark picks the encoding and is dropped, as it would otherwise become part of the
// first token. Without a mark the bytes have to be valid UTF-8.
std::optional<std::string> decodedText(std::string_view bytes)
{
    if (bytes.starts_with("\xFF\xFE"))
        return utf16ToUtf8(bytes.substr(2), true);
    if (bytes.starts_with("\xFE\xFF"))
        return utf16ToUtf8(bytes.substr(2), false);
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    if (!isValidUtf8(bytes))
        return std::nullopt;
    return std::string(bytes);
}

// A reader of the text form over decoded UTF-8.
class TextReader {
public:
    explicit TextReader(std::string_view text)
        : m_text(text)
    {
    }

    // Call once per reader, since it consumes the text. Text holding only space and comments gives
    // an empty map, not a failure.
    std::optional<std::map<std::string, std::string>> table()
    {
        std::map<std::string, std::string> entries;
        if (!skipSpace())
            return std::nullopt;
        const bool braced = peek('{');
        if (braced)
            ++m_at;
        for (;;) {
            if (!skipSpace())
                return std::nullopt;
            // The end of the text is a proper end only without an opening brace.
            if (m_at == m_text.size())
                return braced ? std::nullopt : std::optional(entries);
            if (braced && peek('}')) {
                ++m_at;
                // Only space and comments may follow the closing brace.
                if (!skipSpace() || m_at != m_text.size())
                    return std::nullopt;
                return entries;
            }
            auto key = token();
            if (!key || !skipSpace() || !peek('='))
                return std::nullopt;
            ++m_at;
            if (!skipSpace())
                return std::nullopt;
            auto value = token();
            // The semicolon is required after the last entry too.
            if (!value || !skipSpace() || !peek(';'))
                return std::nullopt;
            ++m_at;
            // A repeated key keeps its last value.
            entries[*key] = *value;
        }
    }

private:
    [[nodiscard]] bool peek(char c) const { return m_at < m_text.size() && m_text[m_at] == c; }

    // Skips white space and comments; false for a comment that never ends.
    bool skipSpace()
    {
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++m_at;
            } else if (m_text.substr(m_at).starts_with("//")) {
                const auto end = m_text.find('\n', m_at);
                m_at = end == std::string_view::npos ? m_text.size() : end + 1;
            } else if (m_text.substr(m_at).starts_with("/*")) {
                const auto end = m_text.find("*/", m_at + 2);
                if (end == std::string_view::npos)
                    return false;
                m_at = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // A bare word ends at the first character outside the allowed set and cannot be empty, whereas
    // a quoted token can. A slash inside a bare word belongs to it.
    std::optional<std::string> token()
    {
        if (peek('"'))
            return quoted();
        std::string bare;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
                || c == '.' || c == '$' || c == ':' || c == '/' || c == '-';
            if (!allowed)
                break;
            bare += c;
            ++m_at;
        }
        if (bare.empty())
            return std::nullopt;
        return bare;
    }

    // Starts on the opening quote. Other bytes, line breaks included, are copied unchanged;
    // comparing single bytes works because UTF-8 never uses ASCII values inside a longer
    // character.
    std::optional<std::string> quoted()
    {
        ++m_at;
        std::string out;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"')
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size())
                return std::nullopt;
            const char escaped = m_text[m_at++];
            switch (escaped) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case 'U':
            case 'u': {
                // Exactly four hex digits are read: 00e9 ends as 14 * 16 + 9 = 0xE9, and a fifth
                // digit would be plain text.
                if (m_at + 4 > m_text.size())
                    return std::nullopt;
                char32_t code = 0;
                for (int i = 0; i < 4; ++i) {
                    const char h = m_text[m_at++];
                    const int digit = h >= '0' && h <= '9' ? h - '0'
                        : h >= 'a' && h <= 'f'             ? h - 'a' + 10
                        : h >= 'A' && h <= 'F'             ? h - 'A' + 10
                                                           : -1;
                    if (digit < 0)
                        return std::nullopt;
                    code = code * 16 + static_cast<char32_t>(digit);
                }
                // Each escape is encoded on its own, and a surrogate half has no UTF-8 form.
                if (code >= 0xD800 && code <= 0xDFFF)
                    return std::nullopt;
                appendUtf8(out, code);
                break;
            }
            default:
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

} // namespace

std::optional<std::map<std::string, std::string>> parseStringsFile(std::string_view bytes)
{
    if (const auto parsed = parsePropertyList(bytes)) {
        const auto *dictionary = parsed->get<PlistValue::Dictionary>();
        // A property list with another root fails here, without a second try as text.
        if (!dictionary)
            return std::nullopt;
        std::map<std::string, std::string> entries;
        for (const auto &[key, value] : *dictionary) {
            // Values that are not strings are left out, and the rest of the dictionary is still
            // returned.
            if (const auto *text = value.get<std::string>())
                entries[key] = *text;
        }
        return entries;
    }
    const auto text = decodedText(bytes);
    if (!text)
        return std::nullopt;
    return TextReader(*text).table();
}

} // namespace quarnvel
