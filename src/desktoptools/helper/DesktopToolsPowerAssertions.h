#pragma once

#include "desktoptools/helper/DesktopToolsError.h"
#include "foundation/PreferenceValues.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// The application's own Stay Awake locks (no root needed).
class DesktopToolsPowerAsserting {
public:
    virtual ~DesktopToolsPowerAsserting() = default;
    // Nothing releases every lock.
    [[nodiscard]] virtual DesktopToolsResult<void> set(std::optional<KeepAwakeMode> mode) = 0;
};

// Holds the locks of one Stay Awake mode: "PreventUserIdleDisplaySleep" (the screen
// stays on) and "PreventUserIdleSystemSleep" (the system does not idle into sleep).
class DesktopToolsPowerAssertions final : public DesktopToolsPowerAsserting {
public:
    using Create = std::function<DesktopToolsResult<std::uint32_t>(std::string_view type)>;
    using Release = std::function<void(std::uint32_t identifier)>;

    DesktopToolsPowerAssertions(Create create, Release release);
    // The system lock is a logind "idle" inhibitor whose descriptor is held; the screen
    // lock is the session's screen-saver inhibition, its connection kept open.
    [[nodiscard]] static std::unique_ptr<DesktopToolsPowerAssertions> production();
    // An empty session address is the session's own bus.
    [[nodiscard]] static std::unique_ptr<DesktopToolsPowerAssertions> overBuses(
        std::string systemAddress, std::string sessionAddress);
    ~DesktopToolsPowerAssertions() override;
    DesktopToolsPowerAssertions(const DesktopToolsPowerAssertions &) = delete;
    DesktopToolsPowerAssertions &operator=(const DesktopToolsPowerAssertions &) = delete;

    // The new locks exist before the old ones go, so switching never leaves a gap; when a
    // creation fails the old locks stay held.
    [[nodiscard]] DesktopToolsResult<void> set(std::optional<KeepAwakeMode> mode) override;

    [[nodiscard]] std::vector<std::uint32_t> assertions() const;

    [[nodiscard]] static std::vector<std::string_view> types(std::optional<KeepAwakeMode> mode);

private:
    mutable std::mutex m_mutex;
    std::vector<std::uint32_t> m_assertions;
    Create m_create;
    Release m_release;
};

} // namespace quarnvel
