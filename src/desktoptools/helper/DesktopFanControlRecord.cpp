/*
 * Keeps the fan control record as a small JSON file in the owner's private state folder. load()
 * checks folder, file and size before decode() checks the content, and save() writes what encode()
 * gives. An absent record loads as an empty one, while one that fails a check loads as nullopt, so
 * callers can tell the two apart.
 */
#include "desktoptools/helper/DesktopFanControlRecord.h"

#include "desktoptools/helper/DesktopToolsLayout.h"
#include "desktoptools/helper/DesktopToolsPrivateFiles.h"
#include "foundation/JsonNesting.h"
#include "platform/Sys.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fcntl.h>

namespace quarnvel {

namespace {

using nlohmann::json;

constexpr std::size_t maximumRecordSize = 64u << 10;
// encode() nests three deep: the record, its fans and one fan's values.
constexpr int maximumNesting = 4;

using DesktopToolsPrivateFiles::isPrivate;

// The state folder when it is the owner's private one.
SysResult<UniqueFd> stateFolder(const DesktopToolsLayout &layout)
{
    // The checks below use the opened descriptor, so they apply to the very folder that is used
    // afterwards, even if the path is changed meanwhile.
    auto folder = sys::openat(AT_FDCWD, layout.stateFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!folder)
        return folder;
    const auto info = sys::fstat(folder->get());
    if (!info)
        return std::unexpected(info.error());
    // EPERM keeps this case apart from ENOENT, which load() reads as no record yet and save() as
    // leave to create the folder.
    if (!isPrivate(*info, layout.ownerUid))
        return sysFailure("open", EPERM);
    return folder;
}

struct Malformed { };

// An absent key is allowed and gives nullopt, but a value of the wrong kind throws, which makes
// decode() reject the whole record and not just that field. A double also accepts a whole number
// such as 1200; an integer field refuses 1200.5.
template <typename T> std::optional<T> member(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if constexpr (std::is_same_v<T, double>) {
        if (!it->is_number() || !std::isfinite(it->get<double>()))
            throw Malformed {};
    } else if (!it->is_number_integer()) {
        throw Malformed {};
    }
    return it->get<T>();
}

} // namespace

std::string DesktopFanControlRecord::encode() const
{
    json object = json::object();
    for (const auto &[fan, entry] : fans) {
        json value = json::object();
        if (entry.enable)
            value["enable"] = *entry.enable;
        if (entry.target)
            value["target"] = *entry.target;
        if (entry.duty)
            value["duty"] = *entry.duty;
        object[fan] = std::move(value);
    }
    // Invalid UTF-8 in a fan's name is replaced, where the default handler would throw.
    return json {{"version", 1}, {"fans", std::move(object)}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<DesktopFanControlRecord> DesktopFanControlRecord::decode(std::string_view bytes)
{
    // Comes before the parse, so deeply nested input is turned away without being built in memory.
    if (!jsonNestingWithin(bytes, maximumNesting))
        return std::nullopt;
    const json object = json::parse(bytes, nullptr, false);
    // Parsing without exceptions marks bad input as discarded. A missing version becomes null,
    // which differs from 1 and is refused too.
    if (object.is_discarded() || !object.is_object() || object.value("version", json()) != 1)
        return std::nullopt;
    const auto fans = object.find("fans");
    if (fans == object.end() || !fans->is_object())
        return std::nullopt;
    try {
        DesktopFanControlRecord record;
        for (const auto &[fan, value] : fans->items()) {
            if (!value.is_object())
                return std::nullopt;
            record.fans[fan] = {member<std::int64_t>(value, "enable"), member<double>(value, "target"),
                member<std::int64_t>(value, "duty")};
        }
        return record;
    } catch (const Malformed &) {
        return std::nullopt;
    } catch (const json::exception &) {
        return std::nullopt;
    }
}

std::optional<DesktopFanControlRecord> DesktopFanControlRecord::load(const DesktopToolsLayout &layout)
{
    const auto folder = stateFolder(layout);
    if (!folder)
        return folder.error().code == ENOENT ? std::optional(DesktopFanControlRecord {}) : std::nullopt;
    // O_NONBLOCK keeps the open from hanging if a FIFO has the file's name; the check after fstat
    // then judges what was opened.
    auto file = sys::openat(folder->get(), std::string(fileName), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!file)
        return file.error().code == ENOENT ? std::optional(DesktopFanControlRecord {}) : std::nullopt;
    const auto info = sys::fstat(file->get());
    if (!info || !DesktopToolsPrivateFiles::isPrivateFile(*info, layout.ownerUid))
        return std::nullopt;
    // One byte over the limit is asked for to make an oversized file show: 65536 bytes are
    // accepted, 65537 are refused instead of being cut short and decoded.
    const auto bytes = sys::readPrefix(file->get(), maximumRecordSize + 1);
    if (!bytes || bytes->size() > maximumRecordSize)
        return std::nullopt;
    return decode(*bytes);
}

// Only a missing folder is created; one that fails the privacy check is left as it is and the save
// fails. A new folder goes through the same check before anything is written.
bool DesktopFanControlRecord::save(const DesktopToolsLayout &layout) const
{
    auto folder = stateFolder(layout);
    // Created root-only on first use.
    if (!folder && folder.error().code == ENOENT && sys::createDirectories(layout.stateFolder, 0700))
        folder = stateFolder(layout);
    return folder && sys::writeFileAtomicallyAt(folder->get(), std::string(fileName), encode(), 0600).has_value();
}

} // namespace quarnvel
