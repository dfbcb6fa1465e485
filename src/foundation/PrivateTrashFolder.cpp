/*
 * Derives the folder name by hashing the plan's bytes and then the item's ID, so the same pair
 * gives the same name on every call.
 */
#include "foundation/PrivateTrashFolder.h"

#include "foundation/Sha256.h"

#include <algorithm>

namespace quarnvel {

std::string privateTrashFolderName(std::string_view prefix, const Uuid &plan, std::string_view itemID)
{
    Sha256 digest;
    digest.update(std::string_view(reinterpret_cast<const char *>(plan.bytes.data()), plan.bytes.size()));
    digest.update(itemID);
    const Sha256::Digest bytes = digest.finish();
    Uuid folder;
    std::copy_n(bytes.begin(), folder.bytes.size(), folder.bytes.begin());
    folder.bytes[6] = static_cast<std::uint8_t>((folder.bytes[6] & 0x0F) | 0x80); // version 8: derived
    // Sets the top two bits to 10, the UUID variant: 0xFF becomes 0xBF.
    folder.bytes[8] = static_cast<std::uint8_t>((folder.bytes[8] & 0x3F) | 0x80);
    return std::string(prefix) + folder.toString();
}

} // namespace quarnvel
