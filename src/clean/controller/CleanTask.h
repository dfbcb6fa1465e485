#pragma once

#include <QFuture>

#include <stop_token>

namespace quarnvel {

// The controller's handle of one running operation: the owner's stop source and a future
// that ends once the operation has run its last step (its admission given back).
struct CleanTask {
    std::stop_source stop;
    QFuture<void> done;

    void cancel() { stop.request_stop(); }
};

} // namespace quarnvel
