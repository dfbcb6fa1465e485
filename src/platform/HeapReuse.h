#pragma once

namespace quarnvel {

// Keeps freed memory in this process for its next allocations instead of handing it back to the
// kernel as soon as 128 KB lie free: a sampler that builds a few hundred KB of tables every
// refresh would otherwise fault the same pages in again each time. Blocks of 1 MB and more still
// go back when freed, and up to 4 MB stays. Called once at launch.
void keepFreedHeapForReuse();

} // namespace quarnvel
