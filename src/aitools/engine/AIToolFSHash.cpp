/*
 * Hands the hashing of one file to pinnedFileSha256 and turns its failure kinds into the AI
 * engine's errors. Failures to pin or read pass their system code on as filesystem errors, a
 * cancellation stays one, and the rest become refusals.
 */
#include "aitools/engine/AIToolFS.h"

#include "foundation/PinnedFileDigest.h"

namespace quarnvel {

AIToolResult<std::string> AIToolFS::sha256(int parent, const std::string &name, std::int64_t maximum,
    std::uint32_t uid, std::stop_token stop, const ReadObserver &observer)
{
    auto digest = pinnedFileSha256(parent, name, maximum, uid, stop, observer);
    if (digest)
        return std::move(*digest);
    switch (digest.error().kind) {
    case FileDigestFailure::Kind::cannotPin:
        return std::unexpected(AIToolError::filesystem("Cannot pin the AI metadata file.", digest.error().code));
    case FileDigestFailure::Kind::unfit:
        return std::unexpected(
            AIToolError::refused("AI metadata is linked, nonowned or exceeds the bounded read limit."));
    case FileDigestFailure::Kind::unreadable:
        return std::unexpected(AIToolError::filesystem("Cannot verify AI metadata.", digest.error().code));
    case FileDigestFailure::Kind::grew:
        return std::unexpected(AIToolError::refused("AI metadata changed beyond its bounded read limit."));
    case FileDigestFailure::Kind::cancelled:
        return std::unexpected(AIToolError::cancelled());
    // Leaves the switch for the refusal at the end, which also keeps the function returning an
    // error for a kind that has no case here.
    case FileDigestFailure::Kind::changed:
        break;
    }
    return std::unexpected(AIToolError::refused("AI metadata changed during verification."));
}

} // namespace quarnvel
