#include "platform/PropertyListStore.h"

#include "platform/Sys.h"

#include <fcntl.h>

namespace quarnvel {

namespace {

constexpr std::size_t maximumFileSize = 8u << 20;

// The stored dictionary: a missing file, a malformed one or another root is empty.
// A file that exists but cannot be read is an error, so that no write replaces it.
SysResult<PlistValue::Dictionary> readDictionary(const std::string &path)
{
    auto bytes = sys::readFileAt(AT_FDCWD, path, maximumFileSize);
    if (!bytes) {
        if (bytes.error().code == ENOENT)
            return PlistValue::Dictionary {};
        return std::unexpected(bytes.error());
    }
    auto parsed = parsePropertyList(*bytes);
    if (!parsed)
        return PlistValue::Dictionary {};
    auto *dictionary = parsed->get<PlistValue::Dictionary>();
    return dictionary ? std::move(*dictionary) : PlistValue::Dictionary {};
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
    auto dictionary = snapshot();
    const auto found = dictionary.find(std::string(key));
    if (found == dictionary.end())
        return std::nullopt;
    return std::move(found->second);
}

PlistValue::Dictionary PropertyListStore::snapshot() const
{
    if (m_path.empty())
        return {};
    const std::lock_guard lock(m_mutex);
    auto dictionary = readDictionary(m_path);
    return dictionary ? std::move(*dictionary) : PlistValue::Dictionary {};
}

SysResult<void> PropertyListStore::setValue(std::string_view key, PlistValue value)
{
    if (m_path.empty())
        return sysFailure("open", EINVAL);
    const std::lock_guard lock(m_mutex);
    auto dictionary = QV_TRY(readDictionary(m_path));
    dictionary.insert_or_assign(std::string(key), std::move(value));
    return writeDictionary(m_path, dictionary);
}

SysResult<void> PropertyListStore::removeValue(std::string_view key)
{
    if (m_path.empty())
        return sysFailure("open", EINVAL);
    const std::lock_guard lock(m_mutex);
    auto dictionary = QV_TRY(readDictionary(m_path));
    if (dictionary.erase(std::string(key)) == 0)
        return {};
    return writeDictionary(m_path, dictionary);
}

} // namespace quarnvel
