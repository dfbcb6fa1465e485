#pragma once

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <memory>
#include <type_traits>
#include <utility>

namespace quarnvel {

// Runs step(result) on context's thread once future has finished, always from the event
// loop, never inside the call that attaches it (QFuture::then with a context runs at once
// when the future is already done). The returned future ends after step has returned, or
// is cancelled when context is destroyed before step could run.
template <typename T, typename Step> QFuture<void> continueOn(QObject *context, QFuture<T> future, Step step)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    future.then(QtFuture::Launch::Sync,
        [context = QPointer<QObject>(context), promise, step = std::move(step)](QFuture<T> finished) mutable {
            if (!context || finished.isCanceled())
                return;
            QMetaObject::invokeMethod(
                context.data(),
                [promise, step = std::move(step), finished]() mutable {
                    if constexpr (std::is_void_v<T>)
                        step();
                    else
                        step(finished.result());
                    promise->finish();
                },
                Qt::QueuedConnection);
        });
    return done;
}

} // namespace quarnvel
