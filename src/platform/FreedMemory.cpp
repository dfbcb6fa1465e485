#include "platform/FreedMemory.h"

#include <malloc.h>

namespace quarnvel {

void returnFreedMemory()
{
    // Whether anything could be released changes nothing for the caller.
    (void)::malloc_trim(0);
}

} // namespace quarnvel
