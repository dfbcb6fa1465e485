/*
 * Turns snapshots, removal requests and receipts into JSON and back, and works out which records a
 * removal can free. Reading is all or nothing: small typed readers answer nullopt or null for a
 * missing or mistyped field, and fromJson then gives up on the whole object. Text has to come in
 * through parseCleanSystemJson, because a repeated key can no longer be seen once the JSON value
 * is built. The freed total rests on the removable list, so both leave out the paths held open.
 */
#include "clean/system/CleanSystemSnapshot.h"

#include "foundation/FileRecordJson.h"
#include "foundation/FileUrl.h"
#include "foundation/Utf8.h"
#include "foundation/WireText.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

namespace quarnvel {

namespace {

using nlohmann::json;

// Reads a whole number that fits int64_t; a missing key, a fraction or text gives nullopt.
std::optional<std::int64_t> int64Field(const json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    // The parser stores non-negative numbers as unsigned, and is_number_integer is true for those
    // too, so this test has to come first. Otherwise 9223372036854775808, one above the maximum,
    // would be converted to a negative value instead of being refused.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (found->is_number_integer())
        return found->get<std::int64_t>();
    return std::nullopt;
}

std::optional<bool> boolField(const json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_boolean())
        return std::nullopt;
    return found->get<bool>();
}

// The pointer reaches into the object, so it holds only while that object lives unchanged.
const std::string *stringField(const json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return nullptr;
    return found->get_ptr<const std::string *>();
}

std::optional<CleanSystemSourceID> sourceField(const json &object)
{
    const std::string *text = stringField(object, "source");
    return text ? cleanSystemSourceFromString(*text) : std::nullopt;
}

// One element that cannot be read refuses the whole array; it is not skipped. An empty array is a
// valid, empty result and differs from nullopt.
template <typename T, typename Read>
std::optional<std::vector<T>> arrayField(const json &object, const char *key, Read read)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array())
        return std::nullopt;
    std::vector<T> values;
    for (const json &element : *found) {
        std::optional<T> value = read(element);
        if (!value)
            return std::nullopt;
        values.push_back(std::move(*value));
    }
    return values;
}

// Plain text, or the object form that only a name that is not UTF-8 takes.
std::optional<std::string> heldOpenPathFrom(const json &element)
{
    if (element.is_string())
        return element.get<std::string>();
    // An object without the bytes key is refused, so a name that could travel as plain text has no
    // second spelling here.
    if (!element.is_object() || !element.contains("relativePathBytes"))
        return std::nullopt;
    return wireText(element, "relativePath");
}

} // namespace

// The colon keeps pairs apart that would otherwise run together: device 1 with inode 23 gives
// "1:23", device 12 with inode 3 gives "12:3".
std::string inodeKey(const FileRecord &record)
{
    return std::to_string(record.device) + ":" + std::to_string(record.inode);
}

// Paths are matched exactly, and the order of the eligible records is kept. The set spares a pass
// through the held paths for each record.
std::vector<FileRecord> CleanSystemSnapshot::removableRecords() const
{
    const std::set<std::string> held(heldOpenPaths.begin(), heldOpenPaths.end());
    std::vector<FileRecord> removable;
    for (const FileRecord &record : eligibleRecords) {
        if (!held.contains(record.relativePath()))
            removable.push_back(record);
    }
    return removable;
}

// Two removable records of 4096 bytes with the same device and inode add 4096, not 8192: the
// second insert reports a duplicate, and the && then skips the addition.
std::int64_t CleanSystemSnapshot::removableAllocatedBytes() const
{
    std::set<std::string> seen;
    std::int64_t total = 0;
    for (const FileRecord &record : removableRecords()) {
        // Validated snapshots are proven to fit; anything else saturates rather than wraps.
        if (seen.insert(inodeKey(record)).second && __builtin_add_overflow(total, record.allocatedBytes, &total))
            return std::numeric_limits<std::int64_t>::max();
    }
    return total;
}

json CleanSystemSnapshot::toJson() const
{
    json records = json::array();
    for (const FileRecord &record : eligibleRecords)
        records.push_back(fileRecordToJson(record));
    json problems = json::array();
    for (const CleanScanIssue &issue : issues)
        problems.push_back(issue.toJson());
    // A held-open name travels as a record's does; one that is UTF-8 as plain text.
    json held = json::array();
    for (const std::string &path : heldOpenPaths) {
        // A string that is not UTF-8 would make the strict dump in the wire code throw, and the
        // whole message would be lost for one file name.
        if (isValidUtf8(path)) {
            held.push_back(path);
        } else {
            json name = json::object();
            putWireText(name, "relativePath", path);
            held.push_back(std::move(name));
        }
    }
    json object = {
        {"source", toString(source)},
        {"root", FileUrl::directory(root).text()},
        {"wholeRootAllocatedBytes", wholeRootAllocatedBytes},
        {"wholeRootLogicalBytes", wholeRootLogicalBytes},
        {"wholeRootSizeIsComplete", wholeRootSizeIsComplete},
        {"eligibleRecords", std::move(records)},
        {"heldOpenPaths", std::move(held)},
        {"issues", std::move(problems)},
    };
    // Left out altogether when absent; no null is written.
    if (rootRecord)
        object["rootRecord"] = fileRecordToJson(*rootRecord);
    return object;
}

// Reads every required field first and checks them together, then fills the snapshot, so no
// half-filled one is ever returned.
std::optional<CleanSystemSnapshot> CleanSystemSnapshot::fromJson(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    CleanSystemSnapshot snapshot;
    const auto source = sourceField(object);
    const std::string *rootText = stringField(object, "root");
    const auto root = rootText ? FileUrl::fromText(*rootText) : std::nullopt;
    const auto allocated = int64Field(object, "wholeRootAllocatedBytes");
    const auto logical = int64Field(object, "wholeRootLogicalBytes");
    const auto complete = boolField(object, "wholeRootSizeIsComplete");
    auto records = arrayField<FileRecord>(object, "eligibleRecords", fileRecordFromJson);
    auto issues = arrayField<CleanScanIssue>(object, "issues", CleanScanIssue::fromJson);
    // Absent where nothing was held open.
    auto held = object.contains("heldOpenPaths")
        ? arrayField<std::string>(object, "heldOpenPaths", heldOpenPathFrom)
        : std::optional(std::vector<std::string> {});
    // The held-open list is the only one of these that may be missing. When it is present but
    // malformed, held is empty and the snapshot is refused like any other.
    if (!source || !root || !allocated || !logical || !complete || !records || !issues || !held)
        return std::nullopt;
    // A null optional is an absent one, as the writer's decoder reads it.
    if (const auto found = object.find("rootRecord"); found != object.end() && !found->is_null()) {
        // A root record that is present but unreadable refuses the snapshot; treating it as absent
        // would claim that the folder could not be opened.
        snapshot.rootRecord = fileRecordFromJson(*found);
        if (!snapshot.rootRecord)
            return std::nullopt;
    }
    snapshot.source = *source;
    snapshot.root = root->path;
    snapshot.wholeRootAllocatedBytes = *allocated;
    snapshot.wholeRootLogicalBytes = *logical;
    snapshot.wholeRootSizeIsComplete = *complete;
    snapshot.eligibleRecords = std::move(*records);
    snapshot.heldOpenPaths = std::move(*held);
    snapshot.issues = std::move(*issues);
    return snapshot;
}

// The lists compare element by element in order, so the same records or held paths in another
// order make two snapshots unequal. The defaulted comparison of CleanSystemRemovalRequest goes
// through this operator.
bool CleanSystemSnapshot::operator==(const CleanSystemSnapshot &other) const
{
    return source == other.source && root == other.root && rootRecord == other.rootRecord
        && wholeRootAllocatedBytes == other.wholeRootAllocatedBytes
        && wholeRootLogicalBytes == other.wholeRootLogicalBytes
        && wholeRootSizeIsComplete == other.wholeRootSizeIsComplete && eligibleRecords == other.eligibleRecords
        && heldOpenPaths == other.heldOpenPaths
        && std::ranges::equal(
            issues, other.issues, [](const CleanScanIssue &a, const CleanScanIssue &b) { return a.id() == b.id(); });
}

json CleanSystemRemovalRequest::toJson() const
{
    return {{"source", toString(source)}, {"expected", expected.toJson()}};
}

std::optional<CleanSystemRemovalRequest> CleanSystemRemovalRequest::fromJson(const json &object)
{
    // The key is tested first because at() throws when it is missing, while this function reports
    // bad input as nullopt.
    if (!object.is_object() || !object.contains("expected"))
        return std::nullopt;
    const auto source = sourceField(object);
    auto expected = CleanSystemSnapshot::fromJson(object.at("expected"));
    if (!source || !expected)
        return std::nullopt;
    return CleanSystemRemovalRequest {*source, std::move(*expected)};
}

json CleanSystemMutationReceipt::toJson() const
{
    json object = {{"status", toString(status)}, {"removedAllocatedBytes", removedAllocatedBytes},
        {"removedEntries", removedEntries}};
    // The message is free text and may hold bytes that are not UTF-8, so it goes through the wire
    // form; the other fields are numbers and a fixed name.
    putWireText(object, "message", message);
    return object;
}

std::optional<CleanSystemMutationReceipt> CleanSystemMutationReceipt::fromJson(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    const std::string *statusText = stringField(object, "status");
    const auto status = statusText ? fromString<CleanRemovalStatus>(*statusText) : std::nullopt;
    const auto bytes = int64Field(object, "removedAllocatedBytes");
    const auto entries = int64Field(object, "removedEntries");
    const auto message = wireText(object, "message");
    if (!status || !bytes || !entries || !message)
        return std::nullopt;
    return CleanSystemMutationReceipt {*status, *bytes, *entries, *message};
}

// Keeps one set of seen keys for each object that is open at the moment. {"a":1,"a":2} is refused,
// while {"a":{"a":1}} and [{"a":1},{"a":2}] pass, since every object starts with an empty set that
// is dropped at its end.
std::optional<json> parseCleanSystemJson(std::string_view text)
{
    std::vector<std::set<std::string>> keysByDepth;
    bool repeated = false;
    const json::parser_callback_t noteKeys = [&](int, json::parse_event_t event, json &parsed) {
        if (event == json::parse_event_t::object_start)
            keysByDepth.emplace_back();
        else if (event == json::parse_event_t::object_end && !keysByDepth.empty())
            keysByDepth.pop_back();
        else if (event == json::parse_event_t::key && !keysByDepth.empty())
            repeated = repeated || !keysByDepth.back().insert(parsed.get<std::string>()).second;
        // True keeps the value; false would make the parser drop it from the result. A repeat is
        // only noted here and refused after the parse.
        return true;
    };
    // The last argument turns exceptions off, so a syntax error comes back as a discarded value,
    // tested below.
    json parsed = json::parse(text, noteKeys, false);
    if (parsed.is_discarded() || repeated)
        return std::nullopt;
    return parsed;
}

} // namespace quarnvel
