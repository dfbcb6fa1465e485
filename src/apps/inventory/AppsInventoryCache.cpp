/*
 * Keeps the last application inventory as one JSON object and reads it back. Saving turns each
 * application into a row, leaves out those with text that is not UTF-8, and replaces the file in
 * one step. Loading parses the file, decodes every row and then compares format version and
 * namespace before handing anything back. The decoding helpers throw Unusable on a missing key or
 * a wrong type, and load turns that into no result, so one damaged field discards the whole file,
 * while a row with an unknown source or size state is merely skipped.
 */
#include "apps/inventory/AppsInventoryCache.h"

#include "foundation/FileUrl.h"
#include "foundation/SupportFolder.h"
#include "foundation/Utf8.h"
#include "platform/Sys.h"

#include <algorithm>
#include <fcntl.h>
#include <nlohmann/json.hpp>

namespace quarnvel {

namespace {

using nlohmann::json;

// Written by save and compared for equality by load, so raising it discards files of the earlier
// format instead of converting them.
constexpr int formatVersion = 1;

// An absent value leaves its key out rather than writing null, because optionalText reads a
// missing key as no value but refuses a null as a wrong type.
void putText(json &object, const char *key, const std::optional<std::string> &value)
{
    if (value)
        object[key] = *value;
}

json encodeOrigin(const AppsLinuxOrigin &origin)
{
    // Each element is a pair that starts with a string, so nlohmann builds an object here and not
    // an array. Keys and types have to match what decodeOrigin asks for.
    json encoded = {
        {"desktopEntry", origin.desktopEntry},
        {"desktopID", origin.desktopID},
        {"executables", origin.executables},
        {"systemInstallation", origin.systemInstallation},
        {"programFiles", origin.programFiles},
    };
    putText(encoded, "icon", origin.icon);
    putText(encoded, "package", origin.package);
    putText(encoded, "flatpakID", origin.flatpakID);
    putText(encoded, "flatpakBranch", origin.flatpakBranch);
    putText(encoded, "flatpakOrigin", origin.flatpakOrigin);
    putText(encoded, "flatpakCommit", origin.flatpakCommit);
    putText(encoded, "updateInformation", origin.updateInformation);
    return encoded;
}

// Running state, metadata completeness and the snapshot are not written; decodeApp fills them with
// fixed values. Call it only for an application that isStorable accepts.
json encodeApp(const AppsApplication &app)
{
    json row = {
        {"id", app.id},
        {"url", FileUrl::directory(app.url).text()},
        {"displayName", app.displayName},
        {"searchNames", app.searchNames},
        {"allocatedBytes", app.size.allocatedBytes},
        {"logicalBytes", app.size.logicalBytes},
        {"fileCount", app.size.fileCount},
        {"folderCount", app.size.folderCount},
        {"sizeState", toString(app.size.state)},
        {"source", toString(app.source)},
    };
    if (app.bundleID)
        row["bundleID"] = *app.bundleID;
    if (app.version)
        row["version"] = *app.version;
    if (app.lastUsed)
        row["lastUsed"] = secondsSince2001(*app.lastUsed);
    // Written only when true, since decodeApp reads a missing key as false.
    if (app.lastUsedKnown)
        row["lastUsedKnown"] = true;
    if (app.installedAt)
        row["installedAt"] = secondsSince2001(*app.installedAt);
    if (app.restriction)
        row["restriction"] = *app.restriction;
    if (app.origin)
        row["origin"] = encodeOrigin(*app.origin);
    return row;
}

bool allValid(const std::vector<std::string> &texts)
{
    return std::all_of(texts.begin(), texts.end(), [](const std::string &text) { return isValidUtf8(text); });
}

// Checks the text that encodeApp copies as it is, the origin's included. One bad string, even a
// single search name, drops the whole application, because dump throws on invalid UTF-8 and the
// entire save would be lost with it.
bool isStorable(const AppsApplication &app)
{
    const auto valid = [](const std::optional<std::string> &text) { return !text || isValidUtf8(*text); };
    const auto validOrigin = [&](const AppsLinuxOrigin &origin) {
        return isValidUtf8(origin.desktopEntry) && isValidUtf8(origin.desktopID) && valid(origin.icon)
            && allValid(origin.executables) && valid(origin.package) && valid(origin.flatpakID)
            && valid(origin.flatpakBranch) && valid(origin.flatpakOrigin) && valid(origin.flatpakCommit) && allValid(origin.programFiles)
            && valid(origin.updateInformation);
    };
    return isValidUtf8(app.id) && isValidUtf8(app.displayName) && valid(app.bundleID) && valid(app.version)
        && valid(app.restriction) && allValid(app.searchNames) && (!app.origin || validOrigin(*app.origin));
}

// Decoding failures make the whole file unusable; an unknown source or size state drops one row.
struct Unusable { };

// The returned reference points into object, so object must outlive it.
const json &member(const json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end())
        throw Unusable {};
    return *found;
}

std::string text(const json &object, const char *key)
{
    const json &value = member(object, key);
    if (!value.is_string())
        throw Unusable {};
    return value.get<std::string>();
}

std::int64_t integer(const json &object, const char *key)
{
    const json &value = member(object, key);
    // nlohmann keeps a parsed non-negative integer as unsigned, and get would wrap one above
    // INT64_MAX: 9223372036854775808 would come back as -9223372036854775808. Fractions are
    // refused too, while negative integers pass.
    if (!value.is_number_integer() || (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX))
        throw Unusable {};
    return value.get<std::int64_t>();
}

// Takes whole and fractional seconds alike; a number that does not convert to a Date counts as
// damage.
Date date(const json &value)
{
    if (!value.is_number())
        throw Unusable {};
    const auto decoded = dateFromSecondsSince2001(value.get<double>());
    if (!decoded)
        throw Unusable {};
    return *decoded;
}

// Only absence gives no value: a key that is present with the wrong type, null included, still
// makes the file unusable.
std::optional<std::string> optionalText(const json &object, const char *key)
{
    return object.contains(key) ? std::optional(text(object, key)) : std::nullopt;
}

std::optional<Date> optionalDate(const json &object, const char *key)
{
    return object.contains(key) ? std::optional(date(object.at(key))) : std::nullopt;
}

std::vector<std::string> texts(const json &object, const char *key)
{
    const json &values = member(object, key);
    if (!values.is_array())
        throw Unusable {};
    std::vector<std::string> decoded;
    for (const json &value : values) {
        if (!value.is_string())
            throw Unusable {};
        decoded.push_back(value.get<std::string>());
    }
    return decoded;
}

AppsLinuxOrigin decodeOrigin(const json &object)
{
    if (!object.is_object())
        throw Unusable {};
    AppsLinuxOrigin origin;
    origin.desktopEntry = text(object, "desktopEntry");
    origin.desktopID = text(object, "desktopID");
    origin.icon = optionalText(object, "icon");
    origin.executables = texts(object, "executables");
    origin.package = optionalText(object, "package");
    origin.flatpakID = optionalText(object, "flatpakID");
    origin.flatpakBranch = optionalText(object, "flatpakBranch");
    origin.flatpakOrigin = optionalText(object, "flatpakOrigin");
    origin.flatpakCommit = optionalText(object, "flatpakCommit");
    const json &system = member(object, "systemInstallation");
    if (!system.is_boolean())
        throw Unusable {};
    origin.systemInstallation = system.get<bool>();
    origin.programFiles = texts(object, "programFiles");
    origin.updateInformation = optionalText(object, "updateInformation");
    return origin;
}

// Throws for damage and returns nothing for an unknown state or source name. The names are looked
// up only after the other fields are decoded, so a row with both an unknown source and a malformed
// field still makes the whole file unusable.
std::optional<AppsApplication> decodeApp(const json &row)
{
    if (!row.is_object())
        throw Unusable {};
    AppsApplication app;
    app.id = text(row, "id");
    const auto url = FileUrl::fromText(text(row, "url"));
    if (!url)
        throw Unusable {};
    app.url = url->path;
    app.displayName = text(row, "displayName");
    app.searchNames = texts(row, "searchNames");
    app.bundleID = optionalText(row, "bundleID");
    app.version = optionalText(row, "version");
    app.size.allocatedBytes = integer(row, "allocatedBytes");
    app.size.logicalBytes = integer(row, "logicalBytes");
    app.size.fileCount = integer(row, "fileCount");
    app.size.folderCount = integer(row, "folderCount");
    const std::string state = text(row, "sizeState");
    app.lastUsed = optionalDate(row, "lastUsed");
    const auto known = row.find("lastUsedKnown");
    // Unlike the other fields this one cannot fail: missing or not a boolean, it reads as false.
    app.lastUsedKnown = known != row.end() && known->is_boolean() && known->get<bool>();
    app.installedAt = optionalDate(row, "installedAt");
    const std::string source = text(row, "source");
    app.restriction = optionalText(row, "restriction");
    // A cache written before Linux applications were listed has no origin.
    if (row.contains("origin"))
        app.origin = decodeOrigin(row.at("origin"));
    const auto decodedState = fromString<AppsMeasurementState>(state);
    const auto decodedSource = fromString<AppsSource>(source);
    if (!decodedState || !decodedSource)
        return std::nullopt;
    app.size.state = *decodedState;
    app.source = *decodedSource;
    // Nothing a removal relies on comes from the file.
    app.isRunning = false;
    app.metadataIsComplete = false;
    app.snapshot = {};
    return app;
}

} // namespace

std::optional<AppsInventoryCache> AppsInventoryCache::production(const HomeLayout &layout)
{
    if (SupportFolder::path(layout).empty())
        return std::nullopt;
    return AppsInventoryCache(SupportFolder::path(layout) + "/AppsInventory.json");
}

std::optional<AppsInventoryResult> AppsInventoryCache::load(const std::string &namespaceIdentity) const
{
    const auto bytes = sys::readFileAt(AT_FDCWD, m_file, maximumFileBytes);
    if (!bytes)
        return std::nullopt;
    // With exceptions turned off, a syntax error gives a discarded value, which the next line
    // tests; the catch below handles Unusable alone.
    const json stored = json::parse(*bytes, nullptr, false);
    if (stored.is_discarded() || !stored.is_object())
        return std::nullopt;
    try {
        AppsInventoryResult result;
        const std::int64_t version = integer(stored, "version");
        const std::string storedNamespace = text(stored, "namespace");
        result.completedAt = date(member(stored, "completedAt"));
        const json &complete = member(stored, "isComplete");
        const json &apps = member(stored, "apps");
        if (!complete.is_boolean() || !apps.is_array())
            return std::nullopt;
        result.isComplete = complete.get<bool>();
        for (const json &row : apps) {
            if (auto app = decodeApp(row))
                result.apps.push_back(std::move(*app));
        }
        // An inventory that decoded without error is still dropped here when it was saved under
        // another namespace or format version.
        if (version != formatVersion || storedNamespace != namespaceIdentity)
            return std::nullopt;
        // The flag is not stored in the file, so a cached result does not claim a complete owner
        // inventory.
        result.ownerInventoryIsComplete = false;
        return result;
    } catch (const Unusable &) {
        return std::nullopt;
    }
}

void AppsInventoryCache::save(const AppsInventoryResult &inventory, const std::string &namespaceIdentity) const
{
    json apps = json::array();
    for (const AppsApplication &app : inventory.apps) {
        // A name that is not UTF-8 cannot be stored without loss; the next scan shows that application.
        if (isStorable(app))
            apps.push_back(encodeApp(app));
    }
    const json stored = {
        {"version", formatVersion},
        {"namespace", namespaceIdentity},
        {"completedAt", secondsSince2001(inventory.completedAt)},
        {"isComplete", inventory.isComplete},
        {"apps", std::move(apps)},
    };
    const std::string encoded = stored.dump();
    const auto slash = m_file.rfind('/');
    // The folder is created with mode 0700 if needed; a file name without a slash has no folder to
    // create, and nothing is saved.
    if (slash == std::string::npos || !sys::createDirectories(m_file.substr(0, slash), 0700))
        return;
    // Created 0600 from the start, so no other account can ever read it.
    (void)sys::writeFileAtomically(m_file, encoded, 0600); // save reports nothing; the old file stays on failure
}

} // namespace quarnvel
