#pragma once

namespace quarnvel {

// Hands back to the system what the allocator kept of memory already freed. glibc keeps
// what worker threads free in their own arenas, so after a scan or removal of a few
// hundred thousand entries the process would otherwise hold hundreds of megabytes it no
// longer uses for the rest of the session.
void returnFreedMemory();

} // namespace quarnvel
