/*
 * Reads and writes single preference keys in the property-list files below one home directory,
 * passing values in and out as serialized bytes. Each call opens its own store for the domain, so
 * nothing is kept here between a read and a later write except the home path. A write passes two
 * checks before it touches the store: the new value must parse, and the domain's file must be
 * absent or intact.
 */
#include "optimize/engine/OptimizeLivePreferences.h"

#include "platform/HomeLayout.h"
#include "platform/PropertyListStore.h"
#include "platform/Sys.h"
#include "platform/fs/NoFollowFS.h"

#include <fcntl.h>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr std::string_view unsynchronized = "Preferences could not be synchronized.";
constexpr std::size_t maximumDomainFileSize = 16u << 20;

PropertyListStore storeFor(const std::string &home, std::string_view domain)
{
    const HomeLayout layout = HomeLayout::forHome(home, ::getuid());
    return PropertyListStore::foreignDomain(layout, domain == "NSGlobalDomain" ? ".GlobalPreferences" : domain);
}

// Whether the domain file is missing or parses; the store would move a malformed one
// aside and start afresh, which loses settings the application may still read.
bool domainFileIsIntact(const std::string &path)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO. With O_NOFOLLOW a symbolic link at the end
    // of the path fails with an error other than ENOENT, so it counts as not intact.
    auto file = sys::openKeepingAccessTime(AT_FDCWD, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!file)
        return file.error().code == ENOENT;
    // One byte beyond the limit is requested, so a file of exactly 16777216 bytes passes, while a
    // longer one yields 16777217 and is refused instead of being parsed cut short.
    auto bytes = sys::readPrefix(file->get(), maximumDomainFileSize + 1);
    return bytes && bytes->size() <= maximumDomainFileSize && parsePropertyList(*bytes).has_value();
}

} // namespace

OptimizeLivePreferences::OptimizeLivePreferences(std::string home)
    : m_home(std::move(home))
{
}

OptimizeLivePreferences OptimizeLivePreferences::production()
{
    auto home = NoFollowFS::currentHome();
    // Without a home every call is refused rather than reading somewhere else.
    return OptimizeLivePreferences(home ? std::move(*home) : std::string());
}

OptimizeUserResult<std::optional<std::string>> OptimizeLivePreferences::read(
    std::string_view domain, std::string_view key) const
{
    if (m_home.empty())
        return std::unexpected(OptimizeUserError::refused(std::string(unsynchronized)));
    const auto value = storeFor(m_home, domain).value(key);
    if (!value)
        return std::nullopt;
    return serializePropertyList(*value, PropertyListFormat::binary);
}

OptimizeUserResult<void> OptimizeLivePreferences::write(
    const std::optional<std::string> &value, std::string_view domain, std::string_view key) const
{
    const auto refused = [] { return std::unexpected(OptimizeUserError::refused(std::string(unsynchronized))); };
    if (m_home.empty())
        return refused();
    std::optional<PlistValue> parsed;
    // Without a value, parsed stays empty, and that is what selects removal of the key below.
    if (value) {
        parsed = parsePropertyList(*value);
        if (!parsed)
            return refused();
    }
    PropertyListStore store = storeFor(m_home, domain);
    if (!domainFileIsIntact(store.path()))
        return refused();
    const auto written = parsed ? store.setValue(key, std::move(*parsed)) : store.removeValue(key);
    if (!written)
        return refused();
    return {};
}

} // namespace quarnvel
