/*
 * Hands out blocks of one size from per-worker free lists, carved from slabs, and falls back to
 * the heap for requests that do not fit. take must run on the cache's own worker, as it uses the
 * private list without a lock; give may run on any thread and finds the owner through the header
 * before the block.
 */
#include "platform/fs/WalkBlockPool.h"

#include <new>

namespace quarnvel {

namespace {

// Before each block: its owner, or null for one from the heap.
struct Header {
    WalkBlockPool::Cache *owner;
    alignas(__STDCPP_DEFAULT_NEW_ALIGNMENT__) std::byte payload[1];
};

constexpr std::size_t headerSize = offsetof(Header, payload);
// Few: every worker has slabs of its own, and holds only the few folders it has open.
constexpr std::size_t blocksPerSlab = 16;

Header *headerOf(void *block)
{
    return reinterpret_cast<Header *>(static_cast<std::byte *>(block) - headerSize);
}

// A free block's payload holds the next free block.
void *&nextOf(void *block)
{
    return *static_cast<void **>(block);
}

} // namespace

WalkBlockPool::WalkBlockPool(std::size_t blockSize, unsigned workers)
    : m_caches(std::make_unique<Cache[]>(workers))
{
    // Rounds header and block up to a multiple of headerSize, so every header in a slab stays
    // aligned. With a header of 16, a size of 100 gives a stride of 128 and usable blocks of 112.
    const std::size_t stride = (blockSize + headerSize + headerSize - 1) / headerSize * headerSize;
    for (unsigned i = 0; i < workers; ++i)
        m_caches[i].blockSize = stride - headerSize;
}

void *WalkBlockPool::take(Cache &cache, std::size_t bytes, std::size_t alignment)
{
    if (bytes > cache.blockSize || alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
        auto *header = static_cast<Header *>(::operator new(headerSize + bytes));
        header->owner = nullptr;
        return header->payload;
    }
    // Takes the whole returned chain at once; acquire pairs with the release in give, making the
    // links written there visible.
    if (!cache.free)
        cache.free = cache.returned.exchange(nullptr, std::memory_order_acquire);
    if (!cache.free) {
        const std::size_t stride = headerSize + cache.blockSize;
        std::byte *slab
            = cache.slabs.emplace_back(std::make_unique_for_overwrite<std::byte[]>(stride * blocksPerSlab)).get();
        for (std::size_t i = blocksPerSlab; i-- > 0;) {
            auto *header = reinterpret_cast<Header *>(slab + i * stride);
            header->owner = &cache;
            nextOf(header->payload) = cache.free;
            cache.free = header->payload;
        }
    }
    void *block = cache.free;
    cache.free = nextOf(block);
    return block;
}

void WalkBlockPool::give(void *block)
{
    Header *header = headerOf(block);
    Cache *owner = header->owner;
    if (!owner) {
        ::operator delete(header);
        return;
    }
    void *head = owner->returned.load(std::memory_order_relaxed);
    do {
        // Set again on each try, because a failed exchange reloads head.
        nextOf(block) = head;
    } while (!owner->returned.compare_exchange_weak(head, block, std::memory_order_release, std::memory_order_relaxed));
}

} // namespace quarnvel
