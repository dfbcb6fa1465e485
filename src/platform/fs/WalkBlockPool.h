#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace quarnvel {

// Blocks of one size for the nodes of a walk on several workers, kept per worker: a worker takes
// blocks from its own list, and a block let go on any thread goes back to the list of the worker
// that took it. Nodes are made on one worker and let go on another; through malloc, every one of
// those frees would lock the maker's arena while the maker allocates from it. A worker's list
// grows only while it holds every block it took, so the pool holds at most, per worker, as many
// as the walk held at once; it must outlive every block taken from it.
class WalkBlockPool {
public:
    struct alignas(64) Cache {
        std::size_t blockSize = 0;
        void *free = nullptr; // the owner's alone
        std::atomic<void *> returned = nullptr; // pushed by any thread, taken whole by the owner
        std::vector<std::unique_ptr<std::byte[]>> slabs; // the owner's alone
    };

    WalkBlockPool(std::size_t blockSize, unsigned workers);
    [[nodiscard]] Cache &worker(unsigned i) { return m_caches[i]; }

    // A block of at least bytes for the worker of cache; larger requests, or stricter
    // alignments, come from the heap and go back to it.
    [[nodiscard]] static void *take(Cache &cache, std::size_t bytes, std::size_t alignment);
    static void give(void *block);

private:
    std::unique_ptr<Cache[]> m_caches;
};

// For std::allocate_shared: the control block and the object in one block of the worker's.
template <class T> struct WalkBlockAllocator {
    using value_type = T;

    explicit WalkBlockAllocator(WalkBlockPool::Cache &cache)
        : cache(&cache)
    {
    }
    template <class U>
    WalkBlockAllocator(const WalkBlockAllocator<U> &other) // NOLINT: rebinding, as allocators do
        : cache(other.cache)
    {
    }

    [[nodiscard]] T *allocate(std::size_t n)
    {
        return static_cast<T *>(WalkBlockPool::take(*cache, n * sizeof(T), alignof(T)));
    }
    void deallocate(T *block, std::size_t /*n*/) { WalkBlockPool::give(block); }
    template <class U> bool operator==(const WalkBlockAllocator<U> &other) const { return cache == other.cache; }

    WalkBlockPool::Cache *cache;
};

} // namespace quarnvel
