#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarnvel {

// A date as property lists store it: seconds since 2001-01-01 00:00:00 UTC.
struct PlistDate {
    double secondsSince2001 = 0;
    bool operator==(const PlistDate &) const = default;
};

// Raw bytes of a <data> value, kept apart from strings.
struct PlistData {
    std::string bytes;
    bool operator==(const PlistData &) const = default;
};

// One property-list value; every kind stays distinct (an integer is never a real or a bool).
class PlistValue {
public:
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue>;
    using Storage = std::variant<bool, std::int64_t, double, std::string, PlistDate, PlistData, Array, Dictionary>;

    PlistValue() : m_storage(Dictionary {}) { }
    PlistValue(bool value) : m_storage(value) { }
    PlistValue(std::int64_t value) : m_storage(value) { }
    PlistValue(int value) : m_storage(std::int64_t {value}) { }
    PlistValue(double value) : m_storage(value) { }
    PlistValue(std::string value) : m_storage(std::move(value)) { }
    PlistValue(const char *value) : m_storage(std::string(value)) { }
    PlistValue(PlistDate value) : m_storage(value) { }
    PlistValue(PlistData value) : m_storage(std::move(value)) { }
    PlistValue(Array value) : m_storage(std::move(value)) { }
    PlistValue(Dictionary value) : m_storage(std::move(value)) { }

    [[nodiscard]] const Storage &storage() const { return m_storage; }
    // The value when it holds exactly that kind, else nothing.
    template <typename T>
    [[nodiscard]] const T *get() const { return std::get_if<T>(&m_storage); }
    template <typename T>
    [[nodiscard]] T *get() { return std::get_if<T>(&m_storage); }
    // A dictionary member, or nothing when this is not a dictionary or lacks the key.
    [[nodiscard]] const PlistValue *member(std::string_view key) const;

    bool operator==(const PlistValue &) const = default;

private:
    Storage m_storage;
};

enum class PropertyListFormat { xml, binary };

// Parses XML or binary property-list bytes; nothing when they are malformed.
[[nodiscard]] std::optional<PlistValue> parsePropertyList(std::string_view bytes);
// XML is written as binary when a value has no faithful XML form (the smallest integer,
// a real beyond the integer range or not finite, a date outside years 1 to 9999), unless
// a string in it is not UTF-8, which only XML carries.
[[nodiscard]] std::string serializePropertyList(const PlistValue &value, PropertyListFormat format);

} // namespace quarnvel
