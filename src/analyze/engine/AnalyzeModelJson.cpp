#include "analyze/engine/AnalyzeModelJson.h"

#include "foundation/JsonFileName.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace quarnvel {

using nlohmann::json;

namespace {

// Thrown inside this file only; every public decoder turns it into an absent value.
struct DecodeFailure { };

const json &member(const json &object, const char *key)
{
    if (!object.is_object())
        throw DecodeFailure {};
    const auto found = object.find(key);
    if (found == object.end())
        throw DecodeFailure {};
    return *found;
}

const json *optionalMember(const json &object, const char *key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::int64_t decodeInt(const json &value)
{
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw DecodeFailure {};
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (!value.is_number_integer())
        throw DecodeFailure {};
    return value.get<std::int64_t>();
}

bool decodeBool(const json &value)
{
    if (!value.is_boolean())
        throw DecodeFailure {};
    return value.get<bool>();
}

const std::string &decodeString(const json &value)
{
    if (!value.is_string())
        throw DecodeFailure {};
    return value.get_ref<const std::string &>();
}

std::string decodeFileName(const json &object, const char *key)
{
    auto bytes = fileName(object, key);
    if (!bytes)
        throw DecodeFailure {};
    return std::move(*bytes);
}

Date decodeDate(const json &value)
{
    if (!value.is_number())
        throw DecodeFailure {};
    const auto date = dateFromSecondsSince2001(value.get<double>());
    if (!date)
        throw DecodeFailure {};
    return *date;
}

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
    if ((whole == nullptr) == (folder == nullptr))
        throw DecodeFailure {};
    if (whole) {
        if (!whole->is_object())
            throw DecodeFailure {};
        return AnalyzeLocation::wholeDisk();
    }
    return AnalyzeLocation::folder(decodeUrl(member(*folder, "_0")));
}

AnalyzeMeasurement decodeMeasurement(const json &value)
{
    AnalyzeMeasurement m;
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
        auto record = CleanFileRecord::fromJson(*fingerprint);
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
    return issue;
}

AnalyzeCoverage decodeCoverage(const json &value)
{
    return {decodeBool(member(value, "isComplete")), decodeInt(member(value, "visitedEntries")),
        decodeInt(member(value, "skippedPaths")), decodeBool(member(value, "limitReached"))};
}

AnalyzeVolumeUsage decodeVolume(const json &value)
{
    AnalyzeVolumeUsage usage {decodeInt(member(value, "capacityBytes")), decodeInt(member(value, "availableBytes")),
        decodeInt(member(value, "usedBytes")), std::nullopt};
    if (const json *purgeable = optionalMember(value, "purgeableBytes"))
        usage.purgeableBytes = decodeInt(*purgeable);
    return usage;
}

AnalyzeMetadataIndexCoverage decodeIndexCoverage(const json &value)
{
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
    Result result;
    result.id = decodeUuid(member(value, "id"));
    result.location = decodeLocation(member(value, "location"));
    result.entries = decodeEntries(member(value, "entries"));
    result.issues = decodeIssues(member(value, "issues"));
    result.coverage = decodeCoverage(member(value, "coverage"));
    result.scannedAt = decodeDate(member(value, "scannedAt"));
    return result;
}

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
    result.indexIssues = decodeIssues(member(value, "indexIssues"));
    return result;
}

template <typename T, typename F> std::optional<T> decodeWhole(const json &value, F decode)
{
    try {
        return decode(value);
    } catch (const DecodeFailure &) {
        return std::nullopt;
    } catch (const json::exception &) {
        return std::nullopt;
    }
}

// Each stored type's decoder, found by its type.
template <typename T> constexpr auto decoderOf = nullptr;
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

template std::optional<AnalyzeLocation> analyzeFromJson(const json &);
template std::optional<AnalyzeMeasurement> analyzeFromJson(const json &);
template std::optional<AnalyzeEntry> analyzeFromJson(const json &);
template std::optional<AnalyzeScanIssue> analyzeFromJson(const json &);
template std::optional<AnalyzeCoverage> analyzeFromJson(const json &);
template std::optional<AnalyzeVolumeUsage> analyzeFromJson(const json &);
template std::optional<AnalyzeMetadataIndexCoverage> analyzeFromJson(const json &);
template std::optional<AnalyzeScanResult> analyzeFromJson(const json &);
template std::optional<AnalyzeLargestFilesResult> analyzeFromJson(const json &);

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
    setFileName(out, "id", e.id); // the path
    setFileName(out, "name", e.name);
    if (e.modifiedAt)
        out["modifiedAt"] = secondsSince2001(*e.modifiedAt);
    if (e.fingerprint)
        out["fingerprint"] = e.fingerprint->toJson();
    return out;
}

json toJson(const AnalyzeScanIssue &issue)
{
    // The message quotes names; it is only ever shown.
    json out = {{"kind", toString(issue.kind)}, {"message", withValidUtf8(issue.message)}};
    setFileName(out, "path", issue.path);
    if (issue.budgetReason)
        out["budgetReason"] = toString(*issue.budgetReason);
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
    out["indexIssues"] = encodeList(result.indexIssues);
    if (result.indexCoverage)
        out["indexCoverage"] = toJson(*result.indexCoverage);
    return out;
}

} // namespace quarnvel
