#pragma once

namespace quarnvel {

struct AppsUpdateEntry;

// The direct installer's admission rule.
struct AppsUpdateInstaller {
    // An available disk image or ZIP from a feed, Electron release or the catalogue, for the
    // very bundle inventoried, owned by this user in a folder this user may write.
    [[nodiscard]] static bool supports(const AppsUpdateEntry &entry);
};

} // namespace quarnvel
