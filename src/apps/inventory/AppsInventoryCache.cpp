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

constexpr int formatVersion = 1;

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
    if (app.lastUsedKnown)
        row["lastUsedKnown"] = true;
    if (app.installedAt)
        row["installedAt"] = secondsSince2001(*app.installedAt);
    if (app.restriction)
        row["restriction"] = *app.restriction;
    return row;
}

bool isStorable(const AppsApplication &app)
{
    const auto valid = [](const std::optional<std::string> &text) { return !text || isValidUtf8(*text); };
    return isValidUtf8(app.id) && isValidUtf8(app.displayName) && valid(app.bundleID) && valid(app.version)
        && valid(app.restriction)
        && std::all_of(
            app.searchNames.begin(), app.searchNames.end(), [](const std::string &name) { return isValidUtf8(name); });
}

// Decoding failures make the whole file unusable; an unknown source or size state drops one row.
struct Unusable { };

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
    if (!value.is_number_integer() || (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX))
        throw Unusable {};
    return value.get<std::int64_t>();
}

Date date(const json &value)
{
    if (!value.is_number())
        throw Unusable {};
    const auto decoded = dateFromSecondsSince2001(value.get<double>());
    if (!decoded)
        throw Unusable {};
    return *decoded;
}

std::optional<std::string> optionalText(const json &object, const char *key)
{
    return object.contains(key) ? std::optional(text(object, key)) : std::nullopt;
}

std::optional<Date> optionalDate(const json &object, const char *key)
{
    return object.contains(key) ? std::optional(date(object.at(key))) : std::nullopt;
}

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
    const json &names = member(row, "searchNames");
    if (!names.is_array())
        throw Unusable {};
    for (const json &name : names) {
        if (!name.is_string())
            throw Unusable {};
        app.searchNames.push_back(name.get<std::string>());
    }
    app.bundleID = optionalText(row, "bundleID");
    app.version = optionalText(row, "version");
    app.size.allocatedBytes = integer(row, "allocatedBytes");
    app.size.logicalBytes = integer(row, "logicalBytes");
    app.size.fileCount = integer(row, "fileCount");
    app.size.folderCount = integer(row, "folderCount");
    const std::string state = text(row, "sizeState");
    app.lastUsed = optionalDate(row, "lastUsed");
    const auto known = row.find("lastUsedKnown");
    app.lastUsedKnown = known != row.end() && known->is_boolean() && known->get<bool>();
    app.installedAt = optionalDate(row, "installedAt");
    const std::string source = text(row, "source");
    app.restriction = optionalText(row, "restriction");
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
        if (version != formatVersion || storedNamespace != namespaceIdentity)
            return std::nullopt;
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
    if (slash == std::string::npos || !sys::createDirectories(m_file.substr(0, slash), 0700))
        return;
    // Created 0600 from the start, so no other account can ever read it.
    (void)sys::writeFileAtomically(m_file, encoded, 0600); // save reports nothing; the old file stays on failure
}

} // namespace quarnvel
