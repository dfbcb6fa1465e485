#pragma once

#include "platform/GlobalHotKeys.h"
#include "platform/X11Connection.h"

#include <map>

namespace quarnvel {

// Passive key grabs on the root window. Each combination is grabbed four times, with and
// without Caps Lock and Num Lock, so the locks do not switch a shortcut off.
class X11HotKeys : public GlobalHotKeys {
public:
    // display: empty for $DISPLAY.
    explicit X11HotKeys(std::string display = {});
    ~X11HotKeys() override;

    [[nodiscard]] int start() override;
    void stop() override;
    [[nodiscard]] bool grab(std::uint32_t id, std::uint32_t keysym, std::uint32_t modifiers) override;
    void release(std::uint32_t id) override;
    [[nodiscard]] int eventDescriptor() const override;
    [[nodiscard]] std::vector<std::uint32_t> takePresses() override;

private:
    struct Grab {
        std::uint8_t keycode;
        std::uint16_t modifiers;
    };
    void ungrab(const Grab &grab);

    std::string m_display;
    X11Connection m_connection;
    std::map<std::uint32_t, Grab> m_grabs;
};

} // namespace quarnvel
