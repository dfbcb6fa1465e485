#include "platform/fs/FileRecord.h"

#include "foundation/Base64.h"
#include "foundation/JsonTextWriter.h"
#include "foundation/Utf8.h"
#include "foundation/WireText.h"
#include "platform/StatRecord.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <tuple>

namespace quarnvel {

namespace {

// Every field but the path.
auto fieldsBesidesPath(const FileRecord &record)
{
    return std::tie(record.device, record.inode, record.mode, record.linkCount, record.logicalBytes,
        record.allocatedBytes, record.modificationSeconds, record.modificationNanoseconds, record.changeSeconds,
        record.changeNanoseconds, record.ownerUID, record.groupID, record.mountID);
}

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

FileRecord FileRecord::fromStat(const RawStat &stat, RelativePath path)
{
    auto record = statRecord<FileRecord>(stat);
    record.path = std::move(path);
    record.logicalBytes = S_ISREG(stat.mode) ? stat.signedSize() : 0;
    record.ownerUID = stat.owner;
    record.groupID = stat.group;
    record.mountID = stat.mountId;
    return record;
}

void FileRecord::sortByRelativePath(std::vector<FileRecord> &records)
{
    if (!std::ranges::is_sorted(records, std::less<>(), &FileRecord::path))
        std::ranges::stable_sort(records, std::less<>(), &FileRecord::path);
}

bool FileRecord::matches(const FileRecord &other, RelativePathMatch &paths) const
{
    return paths.same(path, other.path) && fieldsBesidesPath(*this) == fieldsBesidesPath(other);
}

nlohmann::json FileRecord::toJson() const
{
    nlohmann::json object = {
        {"device", device},
        {"inode", inode},
        {"mode", mode},
        {"linkCount", linkCount},
        {"logicalBytes", logicalBytes},
        {"allocatedBytes", allocatedBytes},
        {"modificationSeconds", modificationSeconds},
        {"modificationNanoseconds", modificationNanoseconds},
        {"changeSeconds", changeSeconds},
        {"changeNanoseconds", changeNanoseconds},
    };
    putWireText(object, "relativePath", path.text());
    if (ownerUID)
        object["ownerUID"] = *ownerUID;
    if (groupID)
        object["groupID"] = *groupID;
    if (mountID)
        object["mountID"] = *mountID;
    return object;
}

void FileRecord::writeJson(JsonTextWriter &writer) const
{
    // Keys in sorted order, as toJson() gives them.
    const std::string relativePath = path.text();
    const bool utf8 = isValidUtf8(relativePath);
    writer.beginObject();
    writer.member("allocatedBytes", allocatedBytes);
    writer.member("changeNanoseconds", changeNanoseconds);
    writer.member("changeSeconds", changeSeconds);
    writer.member("device", device);
    if (groupID)
        writer.member("groupID", *groupID);
    writer.member("inode", inode);
    writer.member("linkCount", linkCount);
    writer.member("logicalBytes", logicalBytes);
    writer.member("mode", mode);
    writer.member("modificationNanoseconds", modificationNanoseconds);
    writer.member("modificationSeconds", modificationSeconds);
    if (mountID)
        writer.member("mountID", *mountID);
    if (ownerUID)
        writer.member("ownerUID", *ownerUID);
    writer.key("relativePath");
    if (utf8) {
        writer.value(relativePath);
    } else {
        writer.value(withValidUtf8(relativePath));
        writer.member("relativePathBytes", base64Encode(relativePath));
    }
    writer.endObject();
}

std::optional<FileRecord> FileRecord::fromJson(const nlohmann::json &object)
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
