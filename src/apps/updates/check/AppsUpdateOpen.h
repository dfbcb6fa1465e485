#pragma once

#include "apps/updates/check/AppsUpdateURL.h"

#include <functional>
#include <utility>

namespace quarnvel {

// Opens an update's address outside the program: the store, a download page, the app itself.
// Whether it takes an address is answered by the same check that guards the opening, so an
// offer made after asking is never one that does nothing.
class AppsUpdateOpen {
public:
    using Check = std::function<bool(const AppsUpdateURL &)>;

    // Takes no address.
    AppsUpdateOpen() = default;
    // accepts: the addresses this opener takes; launch: opens one of them, true once opened.
    AppsUpdateOpen(Check accepts, Check launch)
        : m_accepts(std::move(accepts))
        , m_launch(std::move(launch))
    {
    }

    [[nodiscard]] bool opens(const AppsUpdateURL &url) const { return m_accepts && m_launch && m_accepts(url); }
    // False when the address is not taken or could not be opened.
    bool operator()(const AppsUpdateURL &url) const { return opens(url) && m_launch(url); }

private:
    Check m_accepts;
    Check m_launch;
};

} // namespace quarnvel
