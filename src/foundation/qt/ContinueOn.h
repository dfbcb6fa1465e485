#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <memory>
#include <type_traits>
#include <utility>

namespace quarnvel {

// Runs step(result) on the main thread once future has finished, always from the event
// loop, never inside the call that attaches it (QFuture::then with a context runs at once
// when the future is already done), and only while context (a main-thread object) lives.
// The returned future ends after step has returned, or is cancelled when context is gone.
// The result is moved into step, not copied (results can be large): whoever hands future in
// must not read its result elsewhere.
template <typename T, typename Step> QFuture<void> continueOn(QObject *context, QFuture<T> future, Step step)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    future.then(QtFuture::Launch::Sync,
        [context = QPointer<QObject>(context), promise, step = std::move(step)](QFuture<T> finished) mutable {
            if (finished.isCanceled())
                return;
            // Posted to the application object: context may be destroyed on the main thread
            // meanwhile, so it is looked at only there.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [context, promise, step = std::move(step), finished]() mutable {
                    if (!context)
                        return;
                    if constexpr (std::is_void_v<T>)
                        step();
                    else
                        step(finished.takeResult());
                    promise->finish();
                },
                Qt::QueuedConnection);
        });
    return done;
}

} // namespace quarnvel
