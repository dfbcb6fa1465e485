/*
 * Fills in the live configuration from the account's home layout and decides whether a
 * configuration may be used. production() reports no error of its own; validate() is where a wrong
 * account, home or fixture is refused, so it has to be called before the paths are relied on. With
 * fixtureRoot set, the fixture's folder takes the place of the real home in that check, but the
 * account rule applies to both.
 */
#include "aitools/engine/AIToolConfiguration.h"

#include "foundation/FixtureNamespace.h"
#include "platform/HomeLayout.h"
#include "platform/fs/AbsolutePathFS.h"
#include "platform/fs/NoFollowFS.h"

#include <unistd.h>

namespace quarnvel {

AIToolConfiguration AIToolConfiguration::production(
    std::int64_t maximumEntries, std::int64_t maximumTotalEntries, Clock now)
{
    // An unreadable password entry leaves the home empty, which validate() refuses.
    return production(HomeLayout::production().value_or(HomeLayout {}), maximumEntries, maximumTotalEntries,
        std::move(now));
}

AIToolConfiguration AIToolConfiguration::production(
    const HomeLayout &layout, std::int64_t maximumEntries, std::int64_t maximumTotalEntries, Clock now)
{
    AIToolConfiguration configuration;
    // validate() compares the home as plain text, so it is stored here in canonical form.
    configuration.home = NoFollowFS::canonicalHome(layout.home);
    configuration.uid = ::getuid();
    configuration.maximumEntries = maximumEntries;
    configuration.maximumTotalEntries = maximumTotalEntries;
    configuration.maximumMetadataBytes = productionMetadataBytes;
    configuration.trash = layout.trashFolder;
    configuration.xdg = layout.xdg;
    configuration.now = std::move(now);
    return configuration;
}

std::string AIToolConfiguration::namespaceIdentity() const
{
    std::string identity = home;
    // A path cannot contain NUL, so the home and the uid cannot run together: "/home/a1" with uid
    // 2 stays distinct from "/home/a" with uid 12.
    identity.push_back('\0');
    identity += std::to_string(uid);
    identity.push_back('\0');
    identity += fixtureRoot.value_or("production");
    return identity;
}

std::string AIToolConfiguration::trashFolder() const
{
    return trash.empty() ? homeTrashFolder(home, xdg) : trash;
}

HomePlaces AIToolConfiguration::places() const
{
    return HomePlaces::forHome(home, xdg);
}

AIToolResult<void> AIToolConfiguration::validate() const
{
    // Root is refused, and so is a process whose real and effective users differ, as under
    // set-user-ID.
    if (uid == 0 || uid != ::getuid() || ::getuid() != ::geteuid())
        return std::unexpected(AIToolError::refused("AI cleanup requires the current unprivileged account."));
    if (!fixtureRoot) {
        // The password database, not $HOME: the environment is outside input.
        const auto actual = NoFollowFS::currentHome();
        if (!actual || actual->empty() || *actual != home)
            return std::unexpected(AIToolError::refused("AI cleanup is restricted to the current user's actual home."));
        return {};
    }
    if (const auto refusal = FixtureNamespace::refusal(*fixtureRoot))
        return std::unexpected(AIToolError::refused(*refusal));
    // With the root "/tmp/f" the home must be exactly "/tmp/f/home", and a Trash that is set must
    // lie within "/tmp/f".
    if (home != *fixtureRoot + "/home" || (!trash.empty() && !AbsolutePathFS::isWithin(trash, *fixtureRoot)))
        return std::unexpected(AIToolError::refused("The AI fixture escaped its namespace."));
    return {};
}

} // namespace quarnvel
