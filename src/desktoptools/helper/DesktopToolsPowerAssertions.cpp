/*
 * Swaps the locks held for one Stay Awake mode for those of another, using the create and release
 * functions given at construction. Both run inside set() with the mutex held, so neither may call
 * set() or assertions() on the same object.
 */
#include "desktoptools/helper/DesktopToolsPowerAssertions.h"

#include <utility>

namespace quarnvel {

namespace {

constexpr std::string_view displaySleep = "PreventUserIdleDisplaySleep";
constexpr std::string_view systemSleep = "PreventUserIdleSystemSleep";

} // namespace

DesktopToolsPowerAssertions::DesktopToolsPowerAssertions(Create create, Release release)
    : m_create(std::move(create))
    , m_release(std::move(release))
{
}

// Takes no lock: no other thread may still be using the object.
DesktopToolsPowerAssertions::~DesktopToolsPowerAssertions()
{
    for (const auto identifier : m_assertions)
        m_release(identifier);
}

std::vector<std::string_view> DesktopToolsPowerAssertions::types(std::optional<KeepAwakeMode> mode)
{
    if (!mode)
        return {};
    switch (*mode) {
    case KeepAwakeMode::screenAndTasks:
        return {displaySleep, systemSleep};
    case KeepAwakeMode::tasksOnly:
        return {systemSleep};
    case KeepAwakeMode::screenOnly:
        return {displaySleep};
    }
    return {};
}

DesktopToolsResult<void> DesktopToolsPowerAssertions::set(std::optional<KeepAwakeMode> mode)
{
    const std::scoped_lock lock(m_mutex);
    std::vector<std::uint32_t> created;
    for (const auto type : types(mode)) {
        auto identifier = m_create(type);
        if (!identifier) {
            // If screenAndTasks gets its display lock but not the system one, the display lock is
            // released here and m_assertions is still untouched.
            for (const auto made : created)
                m_release(made);
            return std::unexpected(identifier.error());
        }
        created.push_back(*identifier);
    }
    // Setting the same mode again also makes fresh locks and releases the former ones.
    const auto previous = std::exchange(m_assertions, std::move(created));
    for (const auto identifier : previous)
        m_release(identifier);
    return {};
}

std::vector<std::uint32_t> DesktopToolsPowerAssertions::assertions() const
{
    const std::scoped_lock lock(m_mutex);
    return m_assertions;
}

} // namespace quarnvel
