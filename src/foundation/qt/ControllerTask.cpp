/*
 * Holds the non-template half of a single-run background task: stopping it, handing its admission
 * back and deciding whether a late landing may still reach the owner. Landings carry a weak
 * reference to m_self and their generation; current() turns the pair into a live task or null.
 */
#include "foundation/qt/ControllerTask.h"

#include "foundation/qt/AppOperationCoordinator.h"

namespace quarnvel {

ControllerTask::ControllerTask(QObject *owner)
    : m_owner(owner)
    , m_done(QtFuture::makeReadyFuture())
    , m_self(std::make_shared<ControllerTask *>(this))
{
}

ControllerTask::~ControllerTask()
{
    *m_self = nullptr;
    if (m_run && !m_run->outlivesOwner)
        m_run->stop.request_stop();
}

void ControllerTask::requestStop()
{
    if (m_run)
        m_run->stop.request_stop();
}

void ControllerTask::abandon()
{
    if (!m_run)
        return;
    m_run->stop.request_stop();
    // Only m_run goes: the pending landing shares the chain, so m_done ends and the lease goes
    // back when that landing runs, not here.
    m_run.reset();
}

QFuture<void> ControllerTask::stopAndWait()
{
    if (!m_run)
        return QtFuture::makeReadyFuture();
    m_run->stop.request_stop();
    return m_done;
}

QObject *ControllerTask::contextOf(const Chain &chain) const
{
    return chain.lease ? chain.lease->operations : m_owner;
}

void ControllerTask::returnLease(Chain &chain)
{
    // The exchange empties the lease first, so the second call, from end() after a beforeLanding
    // return, does nothing.
    if (const std::optional<TaskLease> lease = std::exchange(chain.lease, std::nullopt))
        lease->operations->end(lease->id);
}

void ControllerTask::end(const std::weak_ptr<ControllerTask *> &self, Chain &chain)
{
    returnLease(chain);
    if (chain.returned && alive(self))
        chain.returned();
    chain.done.finish();
}

bool ControllerTask::alive(const std::weak_ptr<ControllerTask *> &self)
{
    const std::shared_ptr<ControllerTask *> task = self.lock();
    return task && *task;
}

ControllerTask *ControllerTask::current(const std::weak_ptr<ControllerTask *> &self, std::uint64_t generation)
{
    const std::shared_ptr<ControllerTask *> alive = self.lock();
    ControllerTask *task = alive ? *alive : nullptr;
    // abandon() empties m_run without changing m_generation, so both are checked.
    return task && task->m_run && task->m_generation == generation ? task : nullptr;
}

} // namespace quarnvel
