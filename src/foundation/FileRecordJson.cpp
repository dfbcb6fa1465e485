/*
 * Stores a file record as one JSON object and reads it back. Writing has two routes, a nlohmann
 * object and direct text, which share forEachNumber() so that both give the same numbers under the
 * same keys. Reading takes each number through integerField() and refuses the whole record when a
 * required one is missing or unusable. A new number has to be added both to forEachNumber() and to
 * fileRecordFromJson(), or it is stored and not read back.
 */
#include "foundation/FileRecordJson.h"

#include "foundation/Base64.h"
#include "foundation/JsonTextWriter.h"
#include "foundation/Utf8.h"
#include "foundation/WireText.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

namespace quarnvel {

namespace {

// A missing key, a text or a floating-point number such as 5.0 gives nothing rather than a
// converted value.
template <typename T> std::optional<T> integerField(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    // Tested first because nlohmann's is_number_integer() is also true for unsigned numbers, and a
    // value above the int64 maximum must not be read as signed.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        // For the 32-bit mode, 4294967295 still fits and 4294967296 is refused instead of being
        // cut to 0.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return std::nullopt;
        return static_cast<T>(value);
    }
    if (found->is_number_integer()) {
        const auto value = found->get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            // A negative number for an unsigned field is refused: -1 would otherwise turn into the
            // largest value.
            if (value < 0 || static_cast<std::uint64_t>(value) > std::numeric_limits<T>::max())
                return std::nullopt;
        }
        return static_cast<T>(value);
    }
    return std::nullopt;
}

// The record's numbers by their keys, in sorted order; an owner, group or mount that was not
// read is left out.
template <typename Visit> void forEachNumber(const FileRecord &record, Visit visit)
{
    // The text writer emits members in exactly this order, so a new key must go in at its sorted
    // place.
    visit("allocatedBytes", record.allocatedBytes);
    visit("changeNanoseconds", record.changeNanoseconds);
    visit("changeSeconds", record.changeSeconds);
    visit("device", record.device);
    if (record.groupID)
        visit("groupID", *record.groupID);
    visit("inode", record.inode);
    visit("linkCount", record.linkCount);
    visit("logicalBytes", record.logicalBytes);
    visit("mode", record.mode);
    visit("modificationNanoseconds", record.modificationNanoseconds);
    visit("modificationSeconds", record.modificationSeconds);
    if (record.mountID)
        visit("mountID", *record.mountID);
    if (record.ownerUID)
        visit("ownerUID", *record.ownerUID);
}

} // namespace

nlohmann::json fileRecordToJson(const FileRecord &record)
{
    nlohmann::json object = nlohmann::json::object();
    forEachNumber(record, [&object](const char *key, auto value) { object[key] = value; });
    putWireText(object, "relativePath", record.path.text());
    return object;
}

void writeFileRecordJson(JsonTextWriter &writer, const FileRecord &record)
{
    // Keys in sorted order, as fileRecordToJson() gives them; the numbers all sort before the path.
    const std::string relativePath = record.path.text();
    const bool utf8 = isValidUtf8(relativePath);
    writer.beginObject();
    forEachNumber(record, [&writer](const char *key, auto value) { writer.member(key, value); });
    writer.key("relativePath");
    // A name with a lone 0xFF byte, say, is not UTF-8, and JSON text cannot carry it. The text is
    // then made valid and the exact bytes go beside it in Base64, under a key that sorts directly
    // after relativePath.
    if (utf8) {
        writer.value(relativePath);
    } else {
        writer.value(withValidUtf8(relativePath));
        writer.member("relativePathBytes", base64Encode(relativePath));
    }
    writer.endObject();
}

std::optional<FileRecord> fileRecordFromJson(const nlohmann::json &object)
{
    if (!object.is_object())
        return std::nullopt;
    auto relativePath = wireText(object, "relativePath");
    if (!relativePath)
        return std::nullopt;
    const auto device = integerField<std::uint64_t>(object, "device");
    const auto inode = integerField<std::uint64_t>(object, "inode");
    const auto mode = integerField<std::uint32_t>(object, "mode");
    const auto linkCount = integerField<std::uint64_t>(object, "linkCount");
    const auto logicalBytes = integerField<std::int64_t>(object, "logicalBytes");
    const auto allocatedBytes = integerField<std::int64_t>(object, "allocatedBytes");
    const auto modificationSeconds = integerField<std::int64_t>(object, "modificationSeconds");
    const auto modificationNanoseconds = integerField<std::int64_t>(object, "modificationNanoseconds");
    const auto changeSeconds = integerField<std::int64_t>(object, "changeSeconds");
    const auto changeNanoseconds = integerField<std::int64_t>(object, "changeNanoseconds");
    // These test whether a value was read, not whether it is zero, so a stored size of 0 passes.
    if (!device || !inode || !mode || !linkCount || !logicalBytes || !allocatedBytes || !modificationSeconds
        || !modificationNanoseconds || !changeSeconds || !changeNanoseconds)
        return std::nullopt;

    // An optional key that is present must be well formed.
    auto optionalField = [&]<typename T>(const char *key, std::optional<T> &out) {
        // An absent key succeeds and leaves the field unset. A present one that is null or a text
        // fails, so the record is refused rather than read as if the value had not been recorded.
        if (!object.contains(key))
            return true;
        out = integerField<T>(object, key);
        return out.has_value();
    };
    FileRecord record;
    if (!optionalField("ownerUID", record.ownerUID) || !optionalField("groupID", record.groupID)
        || !optionalField("mountID", record.mountID))
        return std::nullopt;
    record.path = std::move(*relativePath);
    record.device = *device;
    record.inode = *inode;
    record.mode = *mode;
    record.linkCount = *linkCount;
    record.logicalBytes = *logicalBytes;
    record.allocatedBytes = *allocatedBytes;
    record.modificationSeconds = *modificationSeconds;
    record.modificationNanoseconds = *modificationNanoseconds;
    record.changeSeconds = *changeSeconds;
    record.changeNanoseconds = *changeNanoseconds;
    return record;
}

} // namespace quarnvel
