#include "platform/HeapReuse.h"

#include <malloc.h>

namespace quarnvel {

void keepFreedHeapForReuse()
{
    // Fixed thresholds also stop glibc from moving them with each block it frees.
    (void)::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    (void)::mallopt(M_TRIM_THRESHOLD, 4 << 20);
}

} // namespace quarnvel
