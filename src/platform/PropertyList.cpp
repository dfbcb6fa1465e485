#include "platform/PropertyList.h"

#include "platform/PlistDateNode.h"
#include "platform/PropertyListNesting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <plist/plist.h>

namespace quarnvel {

namespace {

constexpr int maximumNesting = 128;

struct NodeFree {
    void operator()(void *node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeFree>;

struct MemoryFree {
    void operator()(void *memory) const { std::free(memory); }
};
template <typename T> using Owned = std::unique_ptr<T, MemoryFree>;

std::int64_t integerValue(plist_t node)
{
    std::uint64_t bits = 0;
    plist_get_uint_val(node, &bits);
    if (bits <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(bits);
    // Above the signed range the same bits are either a negative integer or an
    // unsigned one. This libplist does not expose which; only comparing with a
    // node made from a signed value tells them apart. Unsigned values clamp.
    const Node probe(plist_new_uint(bits));
    if (plist_compare_node_value(node, probe.get()))
        return static_cast<std::int64_t>(bits);
    return std::numeric_limits<std::int64_t>::max();
}

std::optional<PlistValue> fromNode(plist_t node, int enclosing);

std::optional<PlistValue> fromArray(plist_t node, int enclosing)
{
    // The iterator, not indexed access: arrays read from binary input have no index,
    // so each plist_array_get_item walks the list from its start.
    plist_array_iter rawIterator = nullptr;
    plist_array_new_iter(node, &rawIterator);
    const Owned<void> iterator(rawIterator);
    PlistValue::Array array;
    array.reserve(plist_array_get_size(node));
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(node, iterator.get(), &item);
        if (!item)
            return PlistValue(std::move(array));
        auto value = fromNode(item, enclosing + 1);
        if (!value)
            return std::nullopt;
        array.push_back(std::move(*value));
    }
}

std::optional<PlistValue> fromDictionary(plist_t node, int enclosing)
{
    plist_dict_iter rawIterator = nullptr;
    plist_dict_new_iter(node, &rawIterator);
    const Owned<void> iterator(rawIterator);
    PlistValue::Dictionary dictionary;
    for (;;) {
        char *rawKey = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator.get(), &rawKey, &item);
        const Owned<char> key(rawKey);
        if (!item)
            return PlistValue(std::move(dictionary));
        auto value = fromNode(item, enclosing + 1);
        if (!key || !value)
            return std::nullopt;
        dictionary.insert_or_assign(key.get(), std::move(*value));
    }
}

std::optional<PlistValue> fromNode(plist_t node, int enclosing)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return PlistValue(value != 0);
    }
    case PLIST_UINT:
        return PlistValue(integerValue(node));
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return PlistValue(value);
    }
    case PLIST_STRING: {
        char *raw = nullptr;
        plist_get_string_val(node, &raw);
        const Owned<char> value(raw);
        return PlistValue(std::string(value ? value.get() : ""));
    }
    case PLIST_DATE:
        return PlistValue(PlistDate {dateNodeSeconds(node)});
    case PLIST_DATA: {
        char *raw = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &raw, &length);
        const Owned<char> value(raw);
        return PlistValue(PlistData {value ? std::string(value.get(), length) : std::string()});
    }
    case PLIST_ARRAY:
        if (enclosing >= maximumNesting)
            return std::nullopt;
        return fromArray(node, enclosing);
    case PLIST_DICT:
        if (enclosing >= maximumNesting)
            return std::nullopt;
        return fromDictionary(node, enclosing);
    case PLIST_UID: {
        // libplist turns the XML dictionary {"CF$UID": n} into a UID; give back what the file says.
        std::uint64_t value = 0;
        plist_get_uid_val(node, &value);
        const auto clamped = std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max());
        return PlistValue(PlistValue::Dictionary {{"CF$UID", PlistValue(static_cast<std::int64_t>(clamped))}});
    }
    default:
        return std::nullopt;
    }
}

plist_t toNode(const PlistValue &value)
{
    struct Visitor {
        plist_t operator()(bool v) const { return plist_new_bool(v ? 1 : 0); }
        // The node keeps the signed width, so negative values are written as such.
        plist_t operator()(std::int64_t v) const { return plist_new_uint(static_cast<std::uint64_t>(v)); }
        plist_t operator()(double v) const { return plist_new_real(v); }
        plist_t operator()(const std::string &v) const { return plist_new_string(v.c_str()); }
        plist_t operator()(PlistDate v) const { return newDateNode(v.secondsSince2001); }
        plist_t operator()(const PlistData &v) const { return plist_new_data(v.bytes.data(), v.bytes.size()); }
        plist_t operator()(const PlistValue::Array &items) const
        {
            plist_t array = plist_new_array();
            for (const PlistValue &item : items)
                plist_array_append_item(array, toNode(item));
            return array;
        }
        plist_t operator()(const PlistValue::Dictionary &members) const
        {
            plist_t dictionary = plist_new_dict();
            for (const auto &[key, member] : members)
                plist_dict_set_item(dictionary, key.c_str(), toNode(member));
            return dictionary;
        }
    };
    return std::visit(Visitor {}, value.storage());
}

// libplist's XML writer negates the smallest integer, casts huge reals to integers
// and writes dates outside years 1 to 9999 (and non-finite ones) as 2001: such
// trees are written in binary, which carries every value exactly.
bool hasFaithfulXmlForm(const PlistValue &value)
{
    constexpr double integerLimit = 9.2e18; // just below 2^63
    constexpr double earliestDate = -63113904000.0; // 0001-01-01
    constexpr double latestDate = 252423993599.0; // 9999-12-31T23:59:59
    return std::visit(
        [](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int64_t>)
                return v != std::numeric_limits<std::int64_t>::min();
            else if constexpr (std::is_same_v<T, double>)
                return std::isfinite(v) && std::fabs(v) < integerLimit;
            else if constexpr (std::is_same_v<T, PlistDate>)
                return std::isfinite(v.secondsSince2001) && v.secondsSince2001 >= earliestDate
                    && v.secondsSince2001 <= latestDate;
            else if constexpr (std::is_same_v<T, PlistValue::Array>)
                return std::ranges::all_of(v, hasFaithfulXmlForm);
            else if constexpr (std::is_same_v<T, PlistValue::Dictionary>)
                return std::ranges::all_of(v, [](const auto &member) { return hasFaithfulXmlForm(member.second); });
            else
                return true;
        },
        value.storage());
}

} // namespace

const PlistValue *PlistValue::member(std::string_view key) const
{
    const auto *dictionary = get<Dictionary>();
    if (!dictionary)
        return nullptr;
    const auto found = dictionary->find(std::string(key));
    return found == dictionary->end() ? nullptr : &found->second;
}

std::optional<PlistValue> parsePropertyList(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    const bool binary = bytes.starts_with("bplist00");
    if (binary ? !binaryNestingWithin(bytes, maximumNesting) : !xmlNestingWithin(bytes, maximumNesting))
        return std::nullopt;
    // XML has no U+0000, and libplist aborts on reading a string or key holding one.
    if (!binary && bytes.find('\0') != std::string_view::npos)
        return std::nullopt;
    plist_t raw = nullptr;
    const auto length = static_cast<std::uint32_t>(bytes.size());
    if (binary)
        plist_from_bin(bytes.data(), length, &raw);
    else
        plist_from_xml(bytes.data(), length, &raw);
    const Node root(raw);
    if (!root)
        return std::nullopt;
    return fromNode(root.get(), 0);
}

std::string serializePropertyList(const PlistValue &value, PropertyListFormat format)
{
    const Node root(toNode(value));
    const auto write = [&](PropertyListFormat as) {
        char *raw = nullptr; // must start out null: libplist refuses to overwrite a buffer
        std::uint32_t length = 0;
        if (as == PropertyListFormat::xml)
            plist_to_xml(root.get(), &raw, &length);
        else
            plist_to_bin(root.get(), &raw, &length);
        const Owned<char> bytes(raw);
        return bytes ? std::string(bytes.get(), length) : std::string();
    };
    if (format == PropertyListFormat::xml && !hasFaithfulXmlForm(value)) {
        // The binary writer in turn drops bytes of a string that is not UTF-8; such a tree
        // is written as XML after all, which keeps its strings.
        std::string binary = write(PropertyListFormat::binary);
        if (parsePropertyList(binary) == value)
            return binary;
    }
    return write(format);
}

} // namespace quarnvel
