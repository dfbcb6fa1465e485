#include "platform/PropertyListStore.h"

#include "platform/DamagedFile.h"
#include "platform/FileLock.h"
#include "platform/Sys.h"

#include <fcntl.h>

namespace quarnvel {

namespace {

constexpr std::size_t maximumFileSize = 8u << 20;

struct StoredDictionary {
    PlistValue::Dictionary dictionary;
    bool damaged = false; // the file holds bytes that are not a dictionary
};

// The stored dictionary: a missing file, a malformed one or another root is empty.
// A file that exists but cannot be read is an error, so that no write replaces it.
SysResult<StoredDictionary> readDictionary(const std::string &path)
{
    auto bytes = sys::readFileAt(AT_FDCWD, path, maximumFileSize);
    if (!bytes) {
        if (bytes.error().code == ENOENT)
            return StoredDictionary {};
        return std::unexpected(bytes.error());
    }
    auto parsed = parsePropertyList(*bytes);
    auto *dictionary = parsed ? parsed->get<PlistValue::Dictionary>() : nullptr;
    if (!dictionary)
        return StoredDictionary {{}, !bytes->empty()};
    return StoredDictionary {std::move(*dictionary), false};
}

SysResult<void> writeDictionary(const std::string &path, const PlistValue::Dictionary &dictionary)
{
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        if (auto created = sys::createDirectories(path.substr(0, slash), 0700); !created)
            return created;
    }
    return sys::writeFileAtomically(path, serializePropertyList(dictionary, PropertyListFormat::xml), 0600);
}

} // namespace

PropertyListStore::PropertyListStore(std::string path)
    : m_path(std::move(path))
{
}

PropertyListStore PropertyListStore::applicationDomain(const HomeLayout &layout)
{
    return PropertyListStore(layout.preferencesFile);
}

PropertyListStore PropertyListStore::foreignDomain(const HomeLayout &layout, std::string_view domain)
{
    // A domain that could leave the folder gets no file at all: it reads empty and refuses writes.
    if (!sys::isPlainName(domain))
        return PropertyListStore(std::string());
    return PropertyListStore(layout.inHome("Library/Preferences/" + std::string(domain) + ".plist"));
}

std::optional<PlistValue> PropertyListStore::value(std::string_view key) const
{
    if (m_path.empty())
        return std::nullopt;
    const std::lock_guard lock(m_mutex);
    const PlistValue::Dictionary *dictionary = current();
    if (!dictionary)
        return std::nullopt;
    const auto found = dictionary->find(std::string(key));
    if (found == dictionary->end())
        return std::nullopt;
    return found->second;
}

PlistValue::Dictionary PropertyListStore::snapshot() const
{
    if (m_path.empty())
        return {};
    const std::lock_guard lock(m_mutex);
    const PlistValue::Dictionary *dictionary = current();
    return dictionary ? *dictionary : PlistValue::Dictionary {};
}

const PlistValue::Dictionary *PropertyListStore::current() const
{
    // Every read of a value used to parse the whole file; it is parsed again only when
    // the file was replaced or changed in place.
    auto info = sys::statAt(AT_FDCWD, m_path);
    const bool known = info || info.error().code == ENOENT;
    const std::optional<RawStat> identity = info ? std::optional(*info) : std::nullopt;
    if (known && m_cache && m_cache->identity == identity)
        return &m_cache->dictionary;
    m_cache.reset();
    auto stored = readDictionary(m_path);
    if (!stored)
        return nullptr;
    m_cache = Cache {identity, std::move(stored->dictionary)};
    if (!known)
        m_cache->identity = RawStat {}; // matches no later stat
    return &m_cache->dictionary;
}

SysResult<void> PropertyListStore::update(const std::function<bool(PlistValue::Dictionary &)> &change)
{
    if (m_path.empty())
        return sysFailure("open", EINVAL);
    const std::lock_guard lock(m_mutex);
    // Other processes (a second copy, a helper) write the same file.
    const FileLock fileLock = QV_TRY(FileLock::acquire(m_path));
    StoredDictionary stored = QV_TRY(readDictionary(m_path));
    if (!change(stored.dictionary))
        return {};
    if (stored.damaged) {
        if (auto setAside = DamagedFile::setAside(m_path, std::chrono::system_clock::now()); !setAside)
            return setAside;
    }
    m_cache.reset();
    return writeDictionary(m_path, stored.dictionary);
}

SysResult<void> PropertyListStore::setValue(std::string_view key, PlistValue value)
{
    return update([&](PlistValue::Dictionary &dictionary) {
        dictionary.insert_or_assign(std::string(key), std::move(value));
        return true;
    });
}

SysResult<void> PropertyListStore::removeValue(std::string_view key)
{
    return update([&](PlistValue::Dictionary &dictionary) { return dictionary.erase(std::string(key)) != 0; });
}

} // namespace quarnvel
