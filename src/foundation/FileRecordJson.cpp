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

template <typename T> std::optional<T> integerField(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return std::nullopt;
        return static_cast<T>(value);
    }
    if (found->is_number_integer()) {
        const auto value = found->get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (value < 0 || static_cast<std::uint64_t>(value) > std::numeric_limits<T>::max())
                return std::nullopt;
        }
        return static_cast<T>(value);
    }
    return std::nullopt;
}

} // namespace

nlohmann::json fileRecordToJson(const FileRecord &record)
{
    nlohmann::json object = {
        {"device", record.device},
        {"inode", record.inode},
        {"mode", record.mode},
        {"linkCount", record.linkCount},
        {"logicalBytes", record.logicalBytes},
        {"allocatedBytes", record.allocatedBytes},
        {"modificationSeconds", record.modificationSeconds},
        {"modificationNanoseconds", record.modificationNanoseconds},
        {"changeSeconds", record.changeSeconds},
        {"changeNanoseconds", record.changeNanoseconds},
    };
    putWireText(object, "relativePath", record.path.text());
    if (record.ownerUID)
        object["ownerUID"] = *record.ownerUID;
    if (record.groupID)
        object["groupID"] = *record.groupID;
    if (record.mountID)
        object["mountID"] = *record.mountID;
    return object;
}

void writeFileRecordJson(JsonTextWriter &writer, const FileRecord &record)
{
    // Keys in sorted order, as fileRecordToJson() gives them.
    const std::string relativePath = record.path.text();
    const bool utf8 = isValidUtf8(relativePath);
    writer.beginObject();
    writer.member("allocatedBytes", record.allocatedBytes);
    writer.member("changeNanoseconds", record.changeNanoseconds);
    writer.member("changeSeconds", record.changeSeconds);
    writer.member("device", record.device);
    if (record.groupID)
        writer.member("groupID", *record.groupID);
    writer.member("inode", record.inode);
    writer.member("linkCount", record.linkCount);
    writer.member("logicalBytes", record.logicalBytes);
    writer.member("mode", record.mode);
    writer.member("modificationNanoseconds", record.modificationNanoseconds);
    writer.member("modificationSeconds", record.modificationSeconds);
    if (record.mountID)
        writer.member("mountID", *record.mountID);
    if (record.ownerUID)
        writer.member("ownerUID", *record.ownerUID);
    writer.key("relativePath");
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
    if (!device || !inode || !mode || !linkCount || !logicalBytes || !allocatedBytes || !modificationSeconds
        || !modificationNanoseconds || !changeSeconds || !changeNanoseconds)
        return std::nullopt;

    // An optional key that is present must be well formed.
    auto optionalField = [&]<typename T>(const char *key, std::optional<T> &out) {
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
