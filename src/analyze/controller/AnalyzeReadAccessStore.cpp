/*
 * Remembers folders the user picked, each tied to the identity it had on disk when picked. add()
 * checks the chosen folders, builds the complete new list aside, then puts it in memory and writes
 * it to the defaults; the constructor reads that value back without looking at the folders.
 * Whether a grant still holds is decided in resolvedGrants(), which repeats the checks on disk and
 * compares device, inode and handle. makeHandle() and handleMatches() are two halves of one
 * format, so a field changed in one has to change in the other.
 */
#include "analyze/controller/AnalyzeReadAccessStore.h"

#include "analyze/disposal/AnalyzeTrashText.h"
#include "analyze/engine/AnalyzeFS.h"
#include "foundation/JsonFileName.h"
#include "platform/BirthTime.h"
#include "platform/Sys.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace quarnvel {

namespace {

using Json = nlohmann::json;

std::unexpected<AnalyzeError> refused(const char *sentence)
{
    return std::unexpected(AnalyzeError::refused(sentence));
}

// Strictly inside the home, with no "." or ".." component, line break or NUL.
bool isAllowedPath(const FileUrl &url, const AnalyzeScanConfiguration &configuration)
{
    const std::string &home = configuration.home().path;
    const auto components = pathComponents(url.path);
    const bool dotted = std::ranges::any_of(components, [](std::string_view part) { return part == "." || part == ".."; });
    // The added slash keeps siblings out: with home "/home/u", the path "/home/u2" shares the
    // prefix but is refused.
    return !url.path.empty() && url.path.front() == '/' && !dotted && !hasLineBreakOrNul(url.path)
        && url.path != home && url.path.starts_with(home + "/");
}

// Used both when a folder is chosen and when its grant is resolved, so the two apply the same
// rules. The stat is taken from the opened descriptor, so it describes the folder that was opened,
// not whatever the path names a moment later.
std::expected<RawStat, AnalyzeError> identity(const FileUrl &url, const AnalyzeScanConfiguration &configuration)
{
    if (!isAllowedPath(url, configuration))
        return refused("Choose specific folders inside your own home. Home, system folders and other accounts cannot "
                       "be granted.");
    auto folder = AnalyzeFS::openScopedDirectory(url, configuration);
    if (!folder)
        return std::unexpected(folder.error());
    const auto stat = sys::fstat(folder->get());
    if (!stat || !stat->isDirectory() || stat->owner != configuration.uid())
        return refused("Choose an owned physical folder. Linked and foreign-owned folders are refused.");
    return *stat;
}

std::string hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        text.push_back(digits[static_cast<unsigned char>(c) >> 4]);
        text.push_back(digits[static_cast<unsigned char>(c) & 0x0F]);
    }
    return text;
}

std::optional<std::string> unhex(const std::string &text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    // fromHex skips characters that are not hex digits, so a result that comes out short is
    // refused: "zz41" gives one byte, and 2 is not 4.
    const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(text));
    if (static_cast<std::size_t>(bytes.size()) * 2 != text.size())
        return std::nullopt;
    return bytes.toStdString();
}

std::optional<std::int64_t> birthNanoseconds(const std::string &path)
{
    const auto born = birthTime(path);
    if (!born)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(born->time_since_epoch()).count();
}

// The handle that stands in for a bookmark: enough to tell the same folder from a new one.
std::string makeHandle(const std::string &path, const RawStat &stat)
{
    // The path goes in as hex because a file name may hold bytes that are not UTF-8, on which a
    // plain dump() throws.
    Json handle = {{"path", hex(path)}, {"device", stat.device}, {"inode", stat.inode}, {"mountId", stat.mountId}};
    if (const auto born = birthNanoseconds(path))
        handle["birth"] = *born;
    return handle.dump();
}

bool handleMatches(const std::string &handle, const std::string &path, const RawStat &stat)
{
    // With exceptions off, broken text parses to a discarded value, which is not an object. Types
    // are checked before each get(), which would throw on the wrong one.
    const Json decoded = Json::parse(handle, nullptr, false);
    if (!decoded.is_object())
        return false;
    const auto field = [&](const char *name) -> const Json * {
        const auto found = decoded.find(name);
        return found == decoded.end() ? nullptr : &*found;
    };
    const Json *storedPath = field("path");
    const Json *device = field("device");
    const Json *inode = field("inode");
    const Json *mount = field("mountId");
    if (!storedPath || !storedPath->is_string() || !device || !device->is_number_unsigned() || !inode
        || !inode->is_number_unsigned() || !mount || !mount->is_number_unsigned())
        return false;
    // A path that cannot be decoded counts as a mismatch, since an empty optional differs from any
    // string.
    if (unhex(storedPath->get<std::string>()) != path || device->get<std::uint64_t>() != stat.device
        || inode->get<std::uint64_t>() != stat.inode || mount->get<std::uint64_t>() != stat.mountId)
        return false;
    const Json *birth = field("birth");
    const auto born = birthNanoseconds(path);
    // A file system can give a deleted folder's inode number to a new one, and the birth time
    // tells them apart. A handle without one matches only while the folder still reports none.
    if (!birth)
        return !born;
    return birth->is_number_integer() && born && birth->get<std::int64_t>() == *born;
}

} // namespace

AnalyzeReadAccessStore::AnalyzeReadAccessStore(std::shared_ptr<PropertyListStore> defaults)
    : m_defaults(std::move(defaults))
{
    if (!m_defaults)
        return;
    const std::optional<PlistValue> stored = m_defaults->value(key);
    const PlistData *data = stored ? stored->get<PlistData>() : nullptr;
    if (!data || data->bytes.size() > maximumStoredSize)
        return;
    const Json decoded = Json::parse(data->bytes, nullptr, false);
    if (!decoded.is_array() || decoded.size() > maximumGrants)
        return;
    // Filled aside and moved into place at the end, so one malformed entry leaves the store empty
    // instead of half loaded.
    std::vector<Grant> grants;
    for (const Json &object : decoded) {
        if (!object.is_object() || !object.contains("path") || !object.contains("device") || !object.contains("inode")
            || !object.contains("bookmark") || !object.contains("securityScoped"))
            return;
        const std::optional<std::string> path = fileName(object, "path");
        const Json &device = object["device"];
        const Json &inode = object["inode"];
        const Json &bookmark = object["bookmark"];
        // add() casts the device to a signed number, so a very large one is stored as negative;
        // is_number_integer takes either sign, while the inode must be unsigned.
        if (!path || !device.is_number_integer() || !inode.is_number_unsigned() || !bookmark.is_string()
            || !object["securityScoped"].is_boolean())
            return;
        const auto handle = QByteArray::fromBase64Encoding(QByteArray::fromStdString(bookmark.get<std::string>()),
            QByteArray::AbortOnBase64DecodingErrors);
        if (!handle)
            return;
        grants.push_back({*path, device.get<std::int64_t>(), inode.get<std::uint64_t>(),
            handle.decoded.toStdString()});
    }
    m_grants = std::move(grants);
}

std::expected<void, AnalyzeError> AnalyzeReadAccessStore::add(
    const std::vector<FileUrl> &folders, const AnalyzeScanConfiguration &configuration)
{
    if (folders.empty() || folders.size() > maximumGrants)
        return refused("Choose between one and 32 folders.");
    // A folder chosen twice is kept once, though the size check above has already counted both.
    std::map<std::string, FileUrl> byPath;
    for (const FileUrl &folder : folders)
        byPath.try_emplace(folder.path, folder);
    std::vector<Grant> added;
    for (const auto &[path, folder] : byPath) {
        // Asked ahead of identity(), which would refuse the same path with its longer sentence.
        if (!isAllowedPath(folder, configuration))
            return refused("Choose specific folders inside your own home.");
        auto stat = identity(folder, configuration);
        if (!stat)
            return std::unexpected(stat.error());
        std::string handle = makeHandle(path, *stat);
        if (handle.size() > maximumHandleSize)
            return refused("This folder bookmark is too large to retain.");
        added.push_back({path, static_cast<std::int64_t>(stat->device), stat->inode, std::move(handle)});
    }
    // Old grants for folders chosen again give way to the new ones before the limit is tested:
    // with 31 held and two chosen, one of them already held, 30 + 2 = 32 still fits.
    std::vector<Grant> combined;
    for (const Grant &grant : m_grants) {
        if (!byPath.contains(grant.path))
            combined.push_back(grant);
    }
    combined.insert(combined.end(), added.begin(), added.end());
    if (combined.size() > maximumGrants)
        return refused("Up to 32 folders can be remembered. Forget selected folders before adding more.");

    Json encoded = Json::array();
    for (const Grant &grant : combined) {
        // A path that is not UTF-8 keeps its bytes beside its display text.
        Json object = {{"device", grant.device}, {"inode", grant.inode},
            {"bookmark", QByteArray::fromStdString(grant.handle).toBase64().toStdString()}, {"securityScoped", false}};
        setFileName(object, "path", grant.path);
        encoded.push_back(std::move(object));
    }
    // Bytes that are not UTF-8 become replacement characters here instead of making dump() throw.
    const std::string bytes = encoded.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (bytes.size() > maximumStoredSize)
        return refused("The selected folder bookmarks are too large to retain. Choose fewer folders.");
    // Nothing before this point touches m_grants or the defaults, so each refusal above leaves
    // both as they were.
    m_grants = std::move(combined);
    if (m_defaults)
        (void)m_defaults->setValue(key, PlistData {bytes}); // kept in memory for this session all the same
    return {};
}

std::map<FileUrl, AnalyzeReadGrantIdentity> AnalyzeReadAccessStore::resolvedGrants(
    const AnalyzeScanConfiguration &configuration) const
{
    std::map<FileUrl, AnalyzeReadGrantIdentity> resolved;
    for (const Grant &grant : m_grants) {
        const FileUrl folder = FileUrl::directory(grant.path);
        if (!isAllowedPath(folder, configuration))
            continue;
        // A grant that fails is skipped, not removed: it still takes up one of the 32 places and
        // is tried again on the next call. The device is cast as in add(), so that equal values
        // compare equal.
        const auto stat = identity(folder, configuration);
        if (!stat || static_cast<std::int64_t>(stat->device) != grant.device || stat->inode != grant.inode
            || !handleMatches(grant.handle, grant.path, *stat))
            continue;
        resolved.emplace(folder, AnalyzeReadGrantIdentity {grant.device, grant.inode});
    }
    return resolved;
}

void AnalyzeReadAccessStore::clear()
{
    m_grants.clear();
    if (m_defaults)
        (void)m_defaults->removeValue(key); // nothing is granted for this session either way
}

} // namespace quarnvel
