#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnvel {

// Compact JSON text written straight into one buffer, byte for byte what nlohmann::json's
// dump() gives for the same values, without building a tree. The caller writes object keys
// in sorted order itself. A text that is not UTF-8 fails the whole document, where dump()
// would throw.
class JsonTextWriter {
public:
    enum class Slashes { plain, escaped };

    explicit JsonTextWriter(std::size_t expectedBytes = 0, Slashes slashes = Slashes::plain)
        : m_escapesSlashes(slashes == Slashes::escaped)
    {
        m_text.reserve(expectedBytes);
    }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // A key of plain ASCII that needs no escape; the value follows.
    void key(std::string_view name);

    void value(std::string_view text);
    void value(const char *text) { value(std::string_view(text)); }
    void value(bool flag);
    void value(std::int64_t number);
    void value(std::uint64_t number);
    void value(std::uint32_t number) { value(static_cast<std::uint64_t>(number)); }
    void value(double number);
    // One key and its value.
    template <typename T> void member(std::string_view name, const T &item)
    {
        key(name);
        value(item);
    }

    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] std::string &text() { return m_text; }

private:
    void separate();
    void open(char bracket);
    void close(char bracket);
    template <typename Integer> void integer(Integer number);

    std::string m_text;
    bool m_needsComma = false;
    bool m_failed = false;
    bool m_escapesSlashes = false; // "\/" for every "/", as some peers' serializers write
};

} // namespace quarnvel
