/*
 * Appends JSON to one buffer, with a single flag deciding where commas go: opening brackets and
 * keys clear it, values and closing brackets set it. Nesting is not checked, so the caller must
 * balance its begin and end calls and follow each key with one value. Text that is not UTF-8 does
 * not stop the writing but sets m_failed, so failed() has to be asked before the result is used.
 */
#include "foundation/JsonTextWriter.h"

#include "foundation/Utf8.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace quarnvel {

void JsonTextWriter::separate()
{
    // In {"a":1,"b":2} the flag is clear after the brace and after each key, and set after the 1,
    // so the only comma comes before "b".
    if (m_needsComma)
        m_text.push_back(',');
}

void JsonTextWriter::open(char bracket)
{
    separate();
    m_text.push_back(bracket);
    m_needsComma = false;
}

void JsonTextWriter::close(char bracket)
{
    m_text.push_back(bracket);
    m_needsComma = true;
}

void JsonTextWriter::key(std::string_view name)
{
    separate();
    m_text.push_back('"');
    m_text.append(name);
    m_text.append("\":");
    m_needsComma = false;
}

void JsonTextWriter::value(std::string_view text)
{
    separate();
    m_needsComma = true;
    m_text.push_back('"');
    bool checked = false;
    // Start of the bytes not yet copied. Runs without escapes are appended whole when an escape or
    // the end is reached.
    std::size_t plainStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            // Bytes of a multi-byte sequence are never escaped; the text only has to be UTF-8.
            if (!checked && !isValidUtf8(text))
                m_failed = true;
            checked = true;
            continue;
        }
        if (byte >= 0x20 && byte != '"' && byte != '\\' && (byte != '/' || !m_escapesSlashes))
            continue;
        m_text.append(text.substr(plainStart, i - plainStart));
        plainStart = i + 1;
        switch (byte) {
        case '"': m_text.append("\\\""); break;
        case '\\': m_text.append("\\\\"); break;
        case '/': m_text.append("\\/"); break;
        case '\b': m_text.append("\\b"); break;
        case '\t': m_text.append("\\t"); break;
        case '\n': m_text.append("\\n"); break;
        case '\f': m_text.append("\\f"); break;
        case '\r': m_text.append("\\r"); break;
        default: {
            static constexpr char digits[] = "0123456789abcdef";
            // Only control bytes below 0x20 get here, so the first two hex digits are always zero:
            // byte 0x1f ends in 001f.
            const char escaped[] = {'\\', 'u', '0', '0', digits[byte >> 4], digits[byte & 0x0F]};
            m_text.append(escaped, sizeof escaped);
        }
        }
    }
    m_text.append(text.substr(plainStart));
    m_text.push_back('"');
}

void JsonTextWriter::value(bool flag)
{
    separate();
    m_needsComma = true;
    m_text.append(flag ? "true" : "false");
}

template <typename Integer> void JsonTextWriter::integer(Integer number)
{
    separate();
    m_needsComma = true;
    // The longest 64-bit values take 20 characters, sign included, so the conversion cannot run
    // out of room.
    char digits[24];
    const char *end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    m_text.append(digits, static_cast<std::size_t>(end - digits));
}

void JsonTextWriter::value(std::int64_t number)
{
    integer(number);
}

void JsonTextWriter::value(std::uint64_t number)
{
    integer(number);
}

void JsonTextWriter::value(double number)
{
    separate();
    m_needsComma = true;
    // JSON has no form for NaN or infinity.
    if (!std::isfinite(number)) {
        m_text.append("null");
        return;
    }
    // nlohmann's own shortest form, so "12.5", "0.0" and "1e+16" come out as dump() writes them.
    char digits[64];
    // This function is in the library's detail namespace, not its public interface, so check it
    // when the library is upgraded.
    const char *end = nlohmann::detail::to_chars(digits, digits + sizeof digits, number);
    m_text.append(digits, static_cast<std::size_t>(end - digits));
}

} // namespace quarnvel
