#pragma once

namespace quarnvel {

struct SystemVersionNumbers {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

// The system version that update rules judge bundles against. Linux has no macOS version,
// and the bundles checked are Mac bundles, so this is the oldest macOS the program supports.
inline constexpr SystemVersionNumbers runningSystemVersion {14, 0, 0};

} // namespace quarnvel
