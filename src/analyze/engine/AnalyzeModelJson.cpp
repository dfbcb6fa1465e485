/*
 * Converts the analyze model to and from JSON in three ways: decoding a parsed tree, building a
 * tree, and writing text directly. Decoders call one another down the nested values and throw on
 * the first bad one; analyzeFromJson() catches that at the top, so a caller gets a whole value or
 * nothing. The toJson() overloads build trees in any key order, because the library sorts object
 * keys, while the write functions must emit keys already sorted to give the same bytes. A change
 * to a field therefore has to be made alike in its decoder, its toJson() and its write function.
 */
#include "analyze/engine/AnalyzeModelJson.h"

#include "foundation/FileRecordJson.h"
#include "foundation/JsonFileName.h"
#include "foundation/JsonTextWriter.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace quarnvel {

using nlohmann::json;

namespace {

// Thrown inside this file only; every public decoder turns it into an absent value.
struct DecodeFailure { };

// Looks up a required key. The reference points into the given object, so it is valid only as long
// as that tree lives and stays unchanged.
const json &member(const json &object, const char *key)
{
    if (!object.is_object())
        throw DecodeFailure {};
    const auto found = object.find(key);
    if (found == object.end())
        throw DecodeFailure {};
    return *found;
}

// Returns null when the key is missing, and also when the value is not an object, since find()
// then gives end(). A key that is present with a JSON null is not absent: the pointer leads to
// that null, and the typed decoders reject it.
const json *optionalMember(const json &object, const char *key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Accepts JSON integers that fit a signed 64-bit number. A number with a fraction or exponent,
// such as 1.0, is held as floating point and fails, so byte counts are never rounded.
std::int64_t decodeInt(const json &value)
{
    if (value.is_number_unsigned()) {
        // The parser stores non-negative integers as unsigned, so the upper bound is checked
        // before the cast: 9223372036854775807 passes, while 9223372036854775808 fails instead of
        // turning negative.
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw DecodeFailure {};
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (!value.is_number_integer())
        throw DecodeFailure {};
    return value.get<std::int64_t>();
}

// Takes integers as well as fractions, so a limit stored as 5 reads back as 5.0.
double decodeNumber(const json &value)
{
    if (!value.is_number())
        throw DecodeFailure {};
    return value.get<double>();
}

bool decodeBool(const json &value)
{
    if (!value.is_boolean())
        throw DecodeFailure {};
    return value.get<bool>();
}

// Returns a reference into the tree to spare a copy; callers use it at once or copy it into a
// field.
const std::string &decodeString(const json &value)
{
    if (!value.is_string())
        throw DecodeFailure {};
    return value.get_ref<const std::string &>();
}

// Takes the whole object rather than one value, because a name that is not UTF-8 is spread over
// two keys: the display text under key and the exact bytes under key + "Encoded".
std::string decodeFileName(const json &object, const char *key)
{
    auto bytes = fileName(object, key);
    if (!bytes)
        throw DecodeFailure {};
    return std::move(*bytes);
}

// Two checks are needed: the value must be a number, and the number must be one that
// dateFromSecondsSince2001() can turn into a date.
Date decodeDate(const json &value)
{
    if (!value.is_number())
        throw DecodeFailure {};
    const auto date = dateFromSecondsSince2001(value.get<double>());
    if (!date)
        throw DecodeFailure {};
    return *date;
}

// A text that fromString() does not know fails the decode rather than falling back to a default
// case.
template <typename E> E decodeEnum(const json &value)
{
    const auto parsed = fromString<E>(decodeString(value));
    if (!parsed)
        throw DecodeFailure {};
    return *parsed;
}

FileUrl decodeUrl(const json &value)
{
    const auto url = FileUrl::fromText(decodeString(value));
    if (!url)
        throw DecodeFailure {};
    return *url;
}

Uuid decodeUuid(const json &value)
{
    const auto uuid = Uuid::fromString(decodeString(value));
    if (!uuid)
        throw DecodeFailure {};
    return *uuid;
}

// Keeps the order of the array, which matters for entries stored in display order. One bad item
// throws out of the loop and so fails the whole list; items are not skipped singly.
template <typename T, typename F> std::vector<T> decodeList(const json &value, F decode)
{
    if (!value.is_array())
        throw DecodeFailure {};
    std::vector<T> list;
    list.reserve(value.size());
    for (const json &item : value)
        list.push_back(decode(item));
    return list;
}

template <typename T> json encodeList(const std::vector<T> &list)
{
    // Starting from json::array() makes an empty list come out as [] and not as null, which
    // decodeList() would reject.
    json array = json::array();
    for (const T &item : list)
        array.push_back(toJson(item));
    return array;
}

AnalyzeLocation decodeLocation(const json &value)
{
    if (!value.is_object())
        throw DecodeFailure {};
    const json *whole = optionalMember(value, "wholeDisk");
    const json *folder = optionalMember(value, "folder");
    // Equal results mean that both keys are present or both are missing, and either is refused.
    // With only "folder" present the test is true == false, so decoding goes on.
    if ((whole == nullptr) == (folder == nullptr))
        throw DecodeFailure {};
    if (whole) {
        // The object under "wholeDisk" carries no data: it has to be an object, but its content is
        // not read.
        if (!whole->is_object())
            throw DecodeFailure {};
        return AnalyzeLocation::wholeDisk();
    }
    // The folder's URL sits one level deeper, under "_0", the shape that toJson() and writeJson()
    // produce for a location.
    return AnalyzeLocation::folder(decodeUrl(member(*folder, "_0")));
}

AnalyzeMeasurement decodeMeasurement(const json &value)
{
    AnalyzeMeasurement m;
    // The two sizes are optional and stay empty when their keys are missing, which keeps an
    // unknown size distinct from a size of 0. The four fields after them are required.
    if (const json *logical = optionalMember(value, "logicalBytes"))
        m.logicalBytes = decodeInt(*logical);
    if (const json *allocated = optionalMember(value, "allocatedBytes"))
        m.allocatedBytes = decodeInt(*allocated);
    m.displayBytes = decodeInt(member(value, "displayBytes"));
    m.basis = decodeEnum<AnalyzeSizeBasis>(member(value, "basis"));
    m.status = decodeEnum<AnalyzeSizeStatus>(member(value, "status"));
    m.isLowerBound = decodeBool(member(value, "isLowerBound"));
    return m;
}

AnalyzeEntry decodeEntry(const json &value)
{
    AnalyzeEntry e;
    e.id = decodeFileName(value, "id");
    e.url = decodeUrl(member(value, "url"));
    e.name = decodeFileName(value, "name");
    e.isDirectory = decodeBool(member(value, "isDirectory"));
    e.isLink = decodeBool(member(value, "isLink"));
    if (const json *modified = optionalMember(value, "modifiedAt"))
        e.modifiedAt = decodeDate(*modified);
    e.measurement = decodeMeasurement(member(value, "measurement"));
    e.unreadable = decodeBool(member(value, "unreadable"));
    e.cloudPlaceholderOnly = decodeBool(member(value, "cloudPlaceholderOnly"));
    if (const json *fingerprint = optionalMember(value, "fingerprint")) {
        // Left non-const so that the record can be moved out below. A fingerprint that is present
        // but unreadable fails the entry; it is not treated as absent.
        auto record = fileRecordFromJson(*fingerprint);
        if (!record)
            throw DecodeFailure {};
        e.fingerprint = std::move(*record);
    }
    return e;
}

AnalyzeScanIssue decodeIssue(const json &value)
{
    AnalyzeScanIssue issue;
    issue.path = decodeFileName(value, "path");
    issue.kind = decodeEnum<AnalyzeIssueKind>(member(value, "kind"));
    issue.message = decodeString(member(value, "message"));
    if (const json *reason = optionalMember(value, "budgetReason"))
        issue.budgetReason = decodeEnum<AnalyzeBudgetReason>(*reason);
    // Without the key the limit keeps its default of 0, which is what an issue without a budget
    // reason reads back as.
    if (const json *limit = optionalMember(value, "budgetLimit"))
        issue.budgetLimit = decodeNumber(*limit);
    // Testing the plain key is enough, because the writers always put the display text there, even
    // when the exact bytes go under "budgetShareOfEncoded".
    if (optionalMember(value, "budgetShareOf"))
        issue.budgetShareOf = decodeFileName(value, "budgetShareOf");
    return issue;
}

AnalyzeCoverage decodeCoverage(const json &value)
{
    // The values fill the struct by position, so their order must follow the declaration in
    // AnalyzeCoverage. Swapping the two integer counts would still compile and silently exchange
    // them.
    return {decodeBool(member(value, "isComplete")), decodeInt(member(value, "visitedEntries")),
        decodeInt(member(value, "skippedPaths")), decodeBool(member(value, "limitReached"))};
}

AnalyzeVolumeUsage decodeVolume(const json &value)
{
    // Filled by position as well: capacity, available, used, then an empty purgeable size that is
    // set only when its key exists.
    AnalyzeVolumeUsage usage {decodeInt(member(value, "capacityBytes")), decodeInt(member(value, "availableBytes")),
        decodeInt(member(value, "usedBytes")), std::nullopt};
    if (const json *purgeable = optionalMember(value, "purgeableBytes"))
        usage.purgeableBytes = decodeInt(*purgeable);
    return usage;
}

AnalyzeMetadataIndexCoverage decodeIndexCoverage(const json &value)
{
    // Four counts of the same type follow the availability, so only their order ties each key to
    // its field; a reordered struct needs the same change here.
    return {decodeEnum<AnalyzeIndexAvailability>(member(value, "availability")),
        decodeInt(member(value, "queriedScopes")), decodeInt(member(value, "returnedPaths")),
        decodeInt(member(value, "acceptedFiles")), decodeInt(member(value, "rejectedPaths"))};
}

std::vector<AnalyzeEntry> decodeEntries(const json &value)
{
    return decodeList<AnalyzeEntry>(value, decodeEntry);
}
std::vector<AnalyzeScanIssue> decodeIssues(const json &value)
{
    return decodeList<AnalyzeScanIssue>(value, decodeIssue);
}

// The fields both result types share, in their order.
template <typename Result> Result decodeWalkFields(const json &value)
{
    // The two result structs have no common base, so this is a template that relies on both having
    // members with these names.
    Result result;
    result.id = decodeUuid(member(value, "id"));
    result.location = decodeLocation(member(value, "location"));
    result.entries = decodeEntries(member(value, "entries"));
    result.issues = decodeIssues(member(value, "issues"));
    result.coverage = decodeCoverage(member(value, "coverage"));
    result.scannedAt = decodeDate(member(value, "scannedAt"));
    return result;
}

// Returns an object to which each caller adds its own keys. Adding them afterwards does not affect
// the output, since the library keeps object keys sorted.
template <typename Result> json encodeWalkFields(const Result &result)
{
    return {{"id", result.id.toString()}, {"location", toJson(result.location)},
        {"entries", encodeList(result.entries)}, {"issues", encodeList(result.issues)},
        {"coverage", toJson(result.coverage)}, {"scannedAt", secondsSince2001(result.scannedAt)}};
}

AnalyzeScanResult decodeScanResult(const json &value)
{
    auto result = decodeWalkFields<AnalyzeScanResult>(value);
    if (const json *volume = optionalMember(value, "volume"))
        result.volume = decodeVolume(*volume);
    return result;
}

AnalyzeLargestFilesResult decodeLargestFilesResult(const json &value)
{
    auto result = decodeWalkFields<AnalyzeLargestFilesResult>(value);
    if (const json *coverage = optionalMember(value, "indexCoverage"))
        result.indexCoverage = decodeIndexCoverage(*coverage);
    // Required, unlike the index coverage: the writers put out "indexIssues" even when the list is
    // empty.
    result.indexIssues = decodeIssues(member(value, "indexIssues"));
    return result;
}

// The one place where decode errors stop. Whatever was built so far is dropped while the exception
// unwinds, so no half-filled value gets out.
template <typename T, typename F> std::optional<T> decodeWhole(const json &value, F decode)
{
    try {
        return decode(value);
    } catch (const DecodeFailure &) {
        // Covers errors raised by the JSON library itself, next to the failures thrown by the
        // decoders here. Other exceptions, such as running out of memory, pass through to the
        // caller.
        return std::nullopt;
    } catch (const json::exception &) {
        return std::nullopt;
    }
}

// Each stored type's decoder, found by its type.
template <typename T> constexpr auto decoderOf = nullptr;
// The general template is a nullptr constant, which cannot be called, so decoding a type without a
// line here is a compile error and not a null call at run time. These specializations must stand
// before the instantiations of analyzeFromJson() that use them.
template <> constexpr auto decoderOf<AnalyzeLocation> = &decodeLocation;
template <> constexpr auto decoderOf<AnalyzeMeasurement> = &decodeMeasurement;
template <> constexpr auto decoderOf<AnalyzeEntry> = &decodeEntry;
template <> constexpr auto decoderOf<AnalyzeScanIssue> = &decodeIssue;
template <> constexpr auto decoderOf<AnalyzeCoverage> = &decodeCoverage;
template <> constexpr auto decoderOf<AnalyzeVolumeUsage> = &decodeVolume;
template <> constexpr auto decoderOf<AnalyzeMetadataIndexCoverage> = &decodeIndexCoverage;
template <> constexpr auto decoderOf<AnalyzeScanResult> = &decodeScanResult;
template <> constexpr auto decoderOf<AnalyzeLargestFilesResult> = &decodeLargestFilesResult;

} // namespace

template <typename T> std::optional<T> analyzeFromJson(const json &value)
{
    return decodeWhole<T>(value, decoderOf<T>);
}

// The header only declares the template, so its bodies are generated here. A further type needs
// its decoder, a decoderOf line and an instantiation line; without the last, callers fail to link.
template std::optional<AnalyzeLocation> analyzeFromJson(const json &);
template std::optional<AnalyzeMeasurement> analyzeFromJson(const json &);
template std::optional<AnalyzeEntry> analyzeFromJson(const json &);
template std::optional<AnalyzeScanIssue> analyzeFromJson(const json &);
template std::optional<AnalyzeCoverage> analyzeFromJson(const json &);
template std::optional<AnalyzeVolumeUsage> analyzeFromJson(const json &);
template std::optional<AnalyzeMetadataIndexCoverage> analyzeFromJson(const json &);
template std::optional<AnalyzeScanResult> analyzeFromJson(const json &);
template std::optional<AnalyzeLargestFilesResult> analyzeFromJson(const json &);

// A whole-disk location becomes {"wholeDisk":{}} and a folder becomes {"folder":{"_0":"..."}} with
// the URL text inside, so exactly one of the two keys is present, as decodeLocation() demands.
json toJson(const AnalyzeLocation &location)
{
    if (location.isWholeDisk())
        return {{"wholeDisk", json::object()}};
    return {{"folder", {{"_0", location.url().text()}}}};
}

json toJson(const AnalyzeMeasurement &m)
{
    json out = {{"displayBytes", m.displayBytes}, {"basis", toString(m.basis)}, {"status", toString(m.status)},
        {"isLowerBound", m.isLowerBound}};
    // Unknown sizes are left out rather than written as null, because decodeInt() would refuse a
    // null and fail the whole value.
    if (m.logicalBytes)
        out["logicalBytes"] = *m.logicalBytes;
    if (m.allocatedBytes)
        out["allocatedBytes"] = *m.allocatedBytes;
    return out;
}

json toJson(const AnalyzeEntry &e)
{
    json out = {{"url", e.url.text()}, {"isDirectory", e.isDirectory}, {"isLink", e.isLink},
        {"measurement", toJson(e.measurement)}, {"unreadable", e.unreadable},
        {"cloudPlaceholderOnly", e.cloudPlaceholderOnly}};
    // File names and paths are bytes that need not be UTF-8, and dump() throws on such text.
    // setFileName() stores them in a form that decodeFileName() can read back.
    setFileName(out, "id", e.id); // the path
    setFileName(out, "name", e.name);
    if (e.modifiedAt)
        out["modifiedAt"] = secondsSince2001(*e.modifiedAt);
    if (e.fingerprint)
        out["fingerprint"] = fileRecordToJson(*e.fingerprint);
    return out;
}

json toJson(const AnalyzeScanIssue &issue)
{
    // The message quotes names; it is only ever shown.
    json out = {{"kind", toString(issue.kind)}, {"message", withValidUtf8(issue.message)}};
    setFileName(out, "path", issue.path);
    // The limit has meaning only with its reason, so the two are written together; a limit without
    // a reason is dropped.
    if (issue.budgetReason) {
        out["budgetReason"] = toString(*issue.budgetReason);
        out["budgetLimit"] = issue.budgetLimit;
    }
    if (!issue.budgetShareOf.empty())
        setFileName(out, "budgetShareOf", issue.budgetShareOf);
    return out;
}

json toJson(const AnalyzeCoverage &c)
{
    return {{"isComplete", c.isComplete}, {"visitedEntries", c.visitedEntries}, {"skippedPaths", c.skippedPaths},
        {"limitReached", c.limitReached}};
}

json toJson(const AnalyzeVolumeUsage &usage)
{
    json out = {{"capacityBytes", usage.capacityBytes}, {"availableBytes", usage.availableBytes},
        {"usedBytes", usage.usedBytes}};
    if (usage.purgeableBytes)
        out["purgeableBytes"] = *usage.purgeableBytes;
    return out;
}

json toJson(const AnalyzeMetadataIndexCoverage &c)
{
    return {{"availability", toString(c.availability)}, {"queriedScopes", c.queriedScopes},
        {"returnedPaths", c.returnedPaths}, {"acceptedFiles", c.acceptedFiles}, {"rejectedPaths", c.rejectedPaths}};
}

json toJson(const AnalyzeScanResult &result)
{
    json out = encodeWalkFields(result);
    if (result.volume)
        out["volume"] = toJson(*result.volume);
    return out;
}

json toJson(const AnalyzeLargestFilesResult &result)
{
    json out = encodeWalkFields(result);
    // Written even when empty, because decodeLargestFilesResult() requires the key.
    out["indexIssues"] = encodeList(result.indexIssues);
    if (result.indexCoverage)
        out["indexCoverage"] = toJson(*result.indexCoverage);
    return out;
}

// The text encoders below write each object's keys in the sorted order dump() gives them.
namespace {

// setFileName() as text: the bytes under key when they are UTF-8, else the display text
// under key and every byte percent-encoded under key + "Encoded".
void writeFileName(JsonTextWriter &writer, std::string_view key, std::string_view encodedKey, std::string_view bytes)
{
    // The plain key is a prefix of the encoded one, so it sorts directly before it, as "id" does
    // before "idEncoded". A caller only has to place the pair where the plain key belongs.
    writer.key(key);
    if (isValidUtf8(bytes)) {
        writer.value(bytes);
        return;
    }
    writer.value(withValidUtf8(bytes));
    writer.member(encodedKey, percentEncoded(bytes, "/"));
}

// Optional keys are tested at their sorted place, not at the end as in toJson(): "allocatedBytes"
// comes first and "logicalBytes" falls between "isLowerBound" and "status".
void writeMeasurement(JsonTextWriter &writer, const AnalyzeMeasurement &m)
{
    writer.beginObject();
    if (m.allocatedBytes)
        writer.member("allocatedBytes", *m.allocatedBytes);
    writer.member("basis", toString(m.basis));
    writer.member("displayBytes", m.displayBytes);
    writer.member("isLowerBound", m.isLowerBound);
    if (m.logicalBytes)
        writer.member("logicalBytes", *m.logicalBytes);
    writer.member("status", toString(m.status));
    writer.endObject();
}

void writeIssue(JsonTextWriter &writer, const AnalyzeScanIssue &issue)
{
    writer.beginObject();
    if (issue.budgetReason) {
        writer.member("budgetLimit", issue.budgetLimit);
        writer.member("budgetReason", toString(*issue.budgetReason));
    }
    if (!issue.budgetShareOf.empty())
        writeFileName(writer, "budgetShareOf", "budgetShareOfEncoded", issue.budgetShareOf);
    writer.member("kind", toString(issue.kind));
    writer.key("message");
    // Only a message that is not UTF-8 has to be converted, since such text would make the writer
    // fail.
    if (isValidUtf8(issue.message))
        writer.value(issue.message);
    else
        writer.value(withValidUtf8(issue.message));
    writeFileName(writer, "path", "pathEncoded", issue.path);
    writer.endObject();
}

void writeCoverage(JsonTextWriter &writer, const AnalyzeCoverage &c)
{
    writer.beginObject();
    writer.member("isComplete", c.isComplete);
    writer.member("limitReached", c.limitReached);
    writer.member("skippedPaths", c.skippedPaths);
    writer.member("visitedEntries", c.visitedEntries);
    writer.endObject();
}

void writeVolume(JsonTextWriter &writer, const AnalyzeVolumeUsage &usage)
{
    writer.beginObject();
    writer.member("availableBytes", usage.availableBytes);
    writer.member("capacityBytes", usage.capacityBytes);
    if (usage.purgeableBytes)
        writer.member("purgeableBytes", *usage.purgeableBytes);
    writer.member("usedBytes", usage.usedBytes);
    writer.endObject();
}

void writeIndexCoverage(JsonTextWriter &writer, const AnalyzeMetadataIndexCoverage &c)
{
    writer.beginObject();
    writer.member("acceptedFiles", c.acceptedFiles);
    writer.member("availability", toString(c.availability));
    writer.member("queriedScopes", c.queriedScopes);
    writer.member("rejectedPaths", c.rejectedPaths);
    writer.member("returnedPaths", c.returnedPaths);
    writer.endObject();
}

// Calls write once per item, in list order, with the writer inside the open array; each call must
// therefore write exactly one complete value.
template <typename T, typename F> void writeList(JsonTextWriter &writer, const std::vector<T> &list, F write)
{
    writer.beginArray();
    for (const T &item : list)
        write(writer, item);
    writer.endArray();
}

void writeEntryList(JsonTextWriter &writer, const std::vector<AnalyzeEntry> &entries)
{
    // writeJson() is overloaded, so its bare name could not be deduced as the callback's type; the
    // lambda picks the overload for entries. writeIssue() has a single form and is passed directly
    // below.
    writeList(writer, entries, [](JsonTextWriter &w, const AnalyzeEntry &e) { writeJson(w, e); });
}

void writeIssueList(JsonTextWriter &writer, const std::vector<AnalyzeScanIssue> &issues)
{
    writeList(writer, issues, writeIssue);
}

// The object of the fields both result types share; afterId and last write the fields
// each type adds at those places in key order.
template <typename Result, typename AfterId, typename Last>
void writeWalkFields(JsonTextWriter &writer, const Result &result, AfterId afterId, Last last)
{
    writer.beginObject();
    writer.key("coverage");
    writeCoverage(writer, result.coverage);
    writer.key("entries");
    writeEntryList(writer, result.entries);
    writer.member("id", result.id.toString());
    // Keys that sort between "id" and "issues" belong here, which is where the largest-files
    // result puts "indexCoverage" and "indexIssues".
    afterId();
    writer.key("issues");
    writeIssueList(writer, result.issues);
    writer.key("location");
    writeJson(writer, result.location);
    writer.member("scannedAt", secondsSince2001(result.scannedAt));
    // Keys that sort after "scannedAt" belong here, such as "volume".
    last();
    writer.endObject();
}

} // namespace

void writeJson(JsonTextWriter &writer, const AnalyzeLocation &location)
{
    writer.beginObject();
    if (location.isWholeDisk()) {
        writer.key("wholeDisk");
        writer.beginObject();
        writer.endObject();
    } else {
        writer.key("folder");
        writer.beginObject();
        writer.member("_0", location.url().text());
        writer.endObject();
    }
    writer.endObject();
}

// The order of the calls is the sorted key order, not that of the struct, so a new field goes at
// its alphabetical place: "measurement" before "modifiedAt", and "unreadable" before "url".
void writeJson(JsonTextWriter &writer, const AnalyzeEntry &e)
{
    writer.beginObject();
    writer.member("cloudPlaceholderOnly", e.cloudPlaceholderOnly);
    if (e.fingerprint) {
        writer.key("fingerprint");
        writeFileRecordJson(writer, *e.fingerprint);
    }
    writeFileName(writer, "id", "idEncoded", e.id); // the path
    writer.member("isDirectory", e.isDirectory);
    writer.member("isLink", e.isLink);
    writer.key("measurement");
    writeMeasurement(writer, e.measurement);
    if (e.modifiedAt)
        writer.member("modifiedAt", secondsSince2001(*e.modifiedAt));
    writeFileName(writer, "name", "nameEncoded", e.name);
    writer.member("unreadable", e.unreadable);
    writer.member("url", e.url.text());
    writer.endObject();
}

void writeJson(JsonTextWriter &writer, const AnalyzeScanResult &result)
{
    // The first callback is empty because a scan result adds no key between "id" and "issues"; its
    // only extra key, the optional "volume", comes last.
    writeWalkFields(writer, result, [] { }, [&] {
        if (result.volume) {
            writer.key("volume");
            writeVolume(writer, *result.volume);
        }
    });
}

void writeJson(JsonTextWriter &writer, const AnalyzeLargestFilesResult &result)
{
    writeWalkFields(
        writer, result,
        [&] {
            // "indexCoverage" sorts before "indexIssues", as C precedes I, so the optional key is
            // handled first.
            if (result.indexCoverage) {
                writer.key("indexCoverage");
                writeIndexCoverage(writer, *result.indexCoverage);
            }
            writer.key("indexIssues");
            writeIssueList(writer, result.indexIssues);
        },
        [] { });
}

template <typename T> std::optional<std::string> toJsonText(const T &value)
{
    JsonTextWriter writer;
    writeJson(writer, value);
    // Failure is checked once, after the whole value has been written and before the text is
    // taken, so a caller does not receive partial JSON. Names and messages are made valid
    // beforehand, but other texts, such as the URL, reach the writer as they are.
    if (writer.failed())
        return std::nullopt;
    return std::move(writer.text());
}

// One line for each type that has a writeJson() overload; the template body is visible only here,
// so callers link against these four.
template std::optional<std::string> toJsonText(const AnalyzeLocation &);
template std::optional<std::string> toJsonText(const AnalyzeEntry &);
template std::optional<std::string> toJsonText(const AnalyzeScanResult &);
template std::optional<std::string> toJsonText(const AnalyzeLargestFilesResult &);

} // namespace quarnvel
