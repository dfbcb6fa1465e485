#pragma once

#include "foundation/LatestValue.h"

#include <functional>
#include <memory>
#include <optional>

namespace quarnvel {

// The newest progress of the running scan, handed from the scan's thread to the main thread.
template <typename T> class ScanMailbox {
public:
    // A new mailbox for the next scan, and where that scan reports from any thread.
    [[nodiscard]] std::function<void(const T &)> open()
    {
        auto box = std::make_shared<LatestValue<T>>();
        m_box = box;
        return [box](const T &value) { box->put(value); };
    }
    // The newest value since the last take, while a mailbox is open.
    [[nodiscard]] std::optional<T> take() { return m_box ? m_box->take() : std::nullopt; }
    void close() { m_box.reset(); }

private:
    std::shared_ptr<LatestValue<T>> m_box;
};

} // namespace quarnvel
