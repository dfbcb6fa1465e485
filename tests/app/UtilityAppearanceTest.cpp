#include "app/UtilityAppearance.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(UtilityAppearance, ItemPictureTipAndPolicyFollowTheSettingsAndStayAwake)
{
    struct Case {
        UtilityAppearance appearance; // menu bar, awake icon, hide dock, awake, paused, window visible
        bool item;
        UtilityIcon icon;
        const char *tip;
        ActivationPolicy policy;
    };
    using enum ActivationPolicy;
    const Case cases[] = {
        {{true, true, false, false, false, true}, true, UtilityIcon::leaf, "Quarnvel tools", regular},
        // Only the Stay Awake icon: the item exists while Stay Awake is on.
        {{false, true, false, true, false, true}, true, UtilityIcon::cup, "Stay Awake is on", regular},
        {{false, true, false, false, false, true}, false, UtilityIcon::leaf, "Quarnvel tools", regular},
        // A low-battery pause changes the tip, not the picture.
        {{true, true, false, true, true, true}, true, UtilityIcon::cup, "Stay Awake paused: low battery", regular},
        {{true, false, false, true, true, true}, true, UtilityIcon::leaf, "Quarnvel tools", regular},
        // Menu-bar only while the window is closed, never while it shows.
        {{true, false, true, false, false, false}, true, UtilityIcon::leaf, "Quarnvel tools", accessory},
        {{true, false, true, false, false, true}, true, UtilityIcon::leaf, "Quarnvel tools", regular},
        {{false, false, true, false, false, false}, false, UtilityIcon::leaf, "Quarnvel tools", regular},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tip);
        EXPECT_EQ(c.appearance.wantsItem(), c.item);
        EXPECT_EQ(c.appearance.icon(), c.icon);
        EXPECT_EQ(c.appearance.toolTip(), c.tip);
        EXPECT_EQ(c.appearance.policy(), c.policy);
    }
}

} // namespace
} // namespace quarnvel
