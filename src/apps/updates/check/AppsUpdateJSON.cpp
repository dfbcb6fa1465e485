/*
 * Reads JSON bytes in one pass into a document, leaving out members the caller refuses and passing
 * finished elements of a top-level array to a callback. Nesting is measured before the parser
 * runs; then the parser's events drive a builder whose stack of open containers decides where the
 * next value lands. The lookup helpers return pointers into the document they are given, so it
 * must outlive the result and stay unchanged while one is held.
 */
#include "apps/updates/check/AppsUpdateJSON.h"

#include "apps/updates/check/AppsUpdateParsing.h"
#include "foundation/JsonNesting.h"

#include <cmath>
#include <limits>

namespace quarnvel {

namespace {

using nlohmann::json;

constexpr int deepestNesting = 512;

// Builds the document from the parser's events, dropping what keep refuses as it goes.
// (The library's own callback parser searches a container for dropped members after every
// value, which is quadratic over a catalogue's one large array.)
class FilteredBuilder final : public nlohmann::json_sax<json> {
public:
    FilteredBuilder(const AppsUpdateJSONKeep &keep, const AppsUpdateJSONElement &element)
        : m_keep(keep), m_element(element)
    {
    }

    json root;

    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(value); }
    bool number_unsigned(number_unsigned_t value) override { return add(value); }
    bool number_float(number_float_t value, const string_t &) override { return add(value); }
    bool string(string_t &value) override { return add(std::move(value)); }
    bool binary(binary_t &) override { return false; }
    bool start_object(std::size_t) override { return open(json::object(), true); }
    bool start_array(std::size_t) override { return open(json::array(), false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t &name) override
    {
        // No frame exists for a dropped container, so the top frame here is still the kept object
        // around it, and storing this name would overwrite that object's current key.
        if (m_skipped > 0)
            return true;
        m_frames.back().key = std::move(name);
        if (!m_keep)
            return true;
        std::vector<std::string_view> path;
        // For {"a":[{"b":1}]}, reading b yields the path a, b; the array's frame adds nothing. The
        // views point at the frames' own keys, so keep must not hold them after it returns.
        for (const Frame &frame : m_frames) {
            if (frame.isObject)
                path.push_back(frame.key);
        }
        m_dropNext = !m_keep(path);
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    struct Frame {
        // Points into root. It stays valid while the frame is open because nothing is added to the
        // parent until this container closes.
        json *value = nullptr;
        bool isObject = false;
        std::string key; // the member being read, in an object
    };

    // Where the next value goes; nothing while inside or at a dropped member.
    json *place(json value)
    {
        if (m_frames.empty()) {
            root = std::move(value);
            return &root;
        }
        Frame &top = m_frames.back();
        // A repeated key overwrites the earlier value, so {"a":1,"a":2} ends with a as 2.
        if (top.isObject)
            return &((*top.value)[top.key] = std::move(value));
        top.value->push_back(std::move(value));
        return &top.value->back();
    }

    bool skipping()
    {
        if (m_skipped > 0)
            return true;
        if (!m_dropNext)
            return false;
        // The flag covers exactly one value. Left set, it would drop the next member too.
        m_dropNext = false;
        return true;
    }

    bool add(json value)
    {
        if (!skipping()) {
            place(std::move(value));
            handOver();
        }
        return true;
    }

    // A finished element of the top-level array goes to the caller instead of staying.
    void handOver()
    {
        // One open frame that is an array means the value just finished is a direct element of the
        // top level; deeper values stay where they were placed.
        if (!m_element || m_frames.size() != 1 || m_frames.front().isObject || root.empty())
            return;
        m_element(std::move(root.back()));
        root.erase(root.end() - 1);
    }

    bool open(json empty, bool isObject)
    {
        if (m_skipped > 0 || skipping()) {
            // For a dropped member holding {"y":[1]}, the object raises the count to 1 and the
            // array to 2. The two closing events bring it back to 0, and the next key is looked at
            // again.
            ++m_skipped;
            return true;
        }
        // The value is placed before its frame is pushed, since place() takes the top frame as the
        // parent.
        m_frames.push_back({place(std::move(empty)), isObject, {}});
        return true;
    }

    bool close()
    {
        if (m_skipped > 0) {
            --m_skipped;
        } else {
            // The frame goes first, so that handOver() counts only the containers still open
            // around the finished one.
            m_frames.pop_back();
            handOver();
        }
        return true;
    }

    // Held by reference: both callbacks must outlive the builder.
    const AppsUpdateJSONKeep &m_keep;
    const AppsUpdateJSONElement &m_element;
    std::vector<Frame> m_frames;
    int m_skipped = 0; // open containers inside a dropped member
    bool m_dropNext = false; // the coming value belongs to a dropped member
};

} // namespace

AppsUpdateResult<nlohmann::json> readUpdateJSON(
    std::string_view bytes, const AppsUpdateError &tooDeep, const AppsUpdateJSONKeep &keep,
    const AppsUpdateJSONElement &element)
{
    if (!jsonNestingWithin(bytes, deepestNesting))
        return std::unexpected(tooDeep);
    FilteredBuilder builder(keep, element);
    // A bare value such as 42 parses but is refused here. Elements already handed to the callback
    // before a later syntax error are not taken back, so a caller must be ready to discard them
    // when this fails.
    if (!json::sax_parse(bytes, &builder) || !(builder.root.is_object() || builder.root.is_array()))
        return std::unexpected(AppsUpdateParsing::unreadableData());
    // The move is written out because root is a member, which a return statement would otherwise
    // copy.
    return std::move(builder.root);
}

const std::string *jsonString(const nlohmann::json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get_ptr<const std::string *>() : nullptr;
}

const nlohmann::json *jsonObject(const nlohmann::json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found != object.end() && found->is_object() ? &*found : nullptr;
}

const nlohmann::json *jsonObjectArray(const nlohmann::json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array())
        return nullptr;
    // One element of another type refuses the whole array; it is not skipped.
    for (const nlohmann::json &element : *found) {
        if (!element.is_object())
            return nullptr;
    }
    return &*found;
}

std::optional<std::int64_t> jsonInteger(const nlohmann::json &value)
{
    // Must come before the signed test, because the library's is_number_integer() is also true for
    // unsigned values, and one above the signed maximum would come out wrong.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // 3.0 gives 3, while 3.5 gives nothing.
        const double number = value.get<double>();
        // 2^63 itself is out of range; every double below it converts exactly.
        if (std::trunc(number) != number || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

} // namespace quarnvel
