#pragma once

namespace quarnvel {

// The processors the calling thread may run on (its affinity, as taskset or a container sets
// it), at least one; pools are sized from it, since the machine's count may be far larger.
[[nodiscard]] unsigned usableProcessors();

} // namespace quarnvel
