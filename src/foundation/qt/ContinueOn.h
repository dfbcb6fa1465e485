#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <type_traits>
#include <utility>

namespace quarnvel {

// Calls ended(future) from the event loop once future has finished, cancelled or not, and
// only while context (a main-thread object) lives. A watcher that context owns, never
// QFuture::then: Qt 6.4 runs a continuation twice, the second time with an emptied promise,
// when it is attached while another thread is finishing the future. The watcher posts what
// it sees, so ended never runs inside this call.
template <typename T, typename Ended> void whenEnded(QObject *context, QFuture<T> future, Ended ended)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, ended = std::move(ended)]() mutable {
        const QFuture<T> finished = watcher->future();
        watcher->deleteLater();
        ended(finished);
    });
    watcher->setFuture(std::move(future));
}

namespace detail {

// The result, moved out of the finished future's store. QFuture::takeResult would reset the
// state every holder of the future shares, and a live QPromise would then finish it again.
// The store holds objects of its own, never const ones, so moving out of one is sound.
template <typename T> T takeResult(const QFuture<T> &finished)
{
    return std::move(const_cast<T &>(*finished.constBegin()));
}

} // namespace detail

// Runs step(result) on the main thread once future has finished, always from the event
// loop, never inside the call that attaches it, and only while context (a main-thread
// object) lives. The returned future ends after step has returned, or is cancelled when
// context is gone or future ended without a result. The result is moved into step, not
// copied (results can be large): whoever hands future in must not read its result elsewhere.
template <typename T, typename Step> QFuture<void> continueOn(QObject *context, QFuture<T> future, Step step)
{
    QPromise<void> promise;
    promise.start();
    QFuture<void> done = promise.future();
    whenEnded(context, std::move(future),
        [promise = std::move(promise), step = std::move(step)](const QFuture<T> &finished) mutable {
            const bool delivered = !finished.isCanceled() && (std::is_void_v<T> || finished.resultCount() > 0);
            if (!delivered)
                promise.future().cancel();
            else if constexpr (std::is_void_v<T>)
                step();
            else
                step(detail::takeResult(finished));
            promise.finish();
        });
    return done;
}

// Runs next() on the main thread once future has ended, finished or cancelled, as continueOn
// runs its step, for a next that starts more work: the returned future ends once the future
// next returned has ended too, or is cancelled when context is gone.
template <typename T, typename Next> QFuture<void> afterEnded(QObject *context, QFuture<T> future, Next next)
{
    QPromise<void> promise;
    promise.start();
    QFuture<void> done = promise.future();
    whenEnded(context, std::move(future),
        [context, promise = std::move(promise), next = std::move(next)](const QFuture<T> &) mutable {
            whenEnded(context, next(), [promise = std::move(promise)](const auto &) mutable { promise.finish(); });
        });
    return done;
}

} // namespace quarnvel
