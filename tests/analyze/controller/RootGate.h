#pragma once

#include "analyze/engine/FileSearch.h"

#include <condition_variable>
#include <mutex>
#include <string>

namespace quarnvel::test {

// Holds a search's walk as it lists one root, until the test lets it go.
struct RootGate {
    std::string root;
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    bool reached = false;

    // For the walk's progress, on one of its threads.
    void pass(const FileSearchProgress &progress)
    {
        if (progress.root.path != root)
            return;
        std::unique_lock lock(mutex);
        reached = true;
        opened.wait(lock, [this] { return open; });
    }
    [[nodiscard]] bool wasReached()
    {
        std::lock_guard lock(mutex);
        return reached;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
};

} // namespace quarnvel::test
