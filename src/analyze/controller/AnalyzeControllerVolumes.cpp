/*
 * Keeps the list of external volumes in step with the mount table and moves the view off a volume
 * that has gone. A change seen by the mount watch leads to rereadVolumes, which lists the mounts
 * in the background and passes them to refreshVolumes. If the current folder lost its volume, any
 * scan is cancelled and leaveVanishedVolume waits for the controller to become idle before it
 * opens the whole disk.
 */
#include "analyze/controller/AnalyzeController.h"

#include "analyze/controller/AnalyzeMountWatch.h"
#include "foundation/qt/BackgroundWork.h"
#include "foundation/qt/ContinueOn.h"

#include <QTimer>

#include <algorithm>

namespace quarnvel {

namespace {

// The number of times a busy controller is waited for, one volumeWaitInterval apart. If it is
// still busy after that, the view stays where it is.
constexpr int volumeWaitLooks = 100;

bool liesOnAny(const std::string &path, const std::vector<FileUrl> &volumes)
{
    return std::ranges::any_of(volumes, [&](const FileUrl &volume) { return pathInside(path, volume.path); });
}

} // namespace

std::optional<FileUrl> AnalyzeController::currentVolume() const
{
    if (m_navigation.location.isWholeDisk())
        return std::nullopt;
    const std::string &path = m_navigation.location.url().path;
    for (const FileUrl &volume : m_configuration.externalVolumes()) {
        if (pathInside(path, volume.path))
            return volume;
    }
    return std::nullopt;
}

void AnalyzeController::refreshVolumes(std::vector<FileUrl> volumes)
{
    if (volumes == m_configuration.externalVolumes())
        return;
    const std::vector<FileUrl> before = m_configuration.externalVolumes();
    m_configuration = m_configuration.replacingExternalVolumes(volumes);
    AnalyzeNavigation navigation = m_navigation;
    navigation.configuration = m_configuration;
    setNavigation(std::move(navigation));
    publish(m_volumes, m_configuration.volumes(), &AnalyzeController::volumesChanged);
    if (m_navigation.location.isWholeDisk())
        return;
    // Volumes are the mounts below the external-volume folders, so a folder that lay on a
    // volume before and on none now has lost its volume (an unmount or a rename).
    const std::string &path = m_navigation.location.url().path;
    if (!liesOnAny(path, before) || liesOnAny(path, m_configuration.externalVolumes()))
        return;
    // Cached snapshots go first, so that none of them can bring back a map from before the volume
    // vanished.
    m_snapshots.clear();
    if (m_scanning || m_refining)
        cancel();
    std::vector<FileUrl> vanished;
    for (const FileUrl &volume : before) {
        if (pathInside(path, volume.path))
            vanished.push_back(volume);
    }
    // Deferred to the event loop, because a scan cancelled above may still have to land and
    // restore its own view.
    QTimer::singleShot(0, this, [this, vanished] { leaveVanishedVolume(vanished, volumeWaitLooks); });
}

void AnalyzeController::leaveVanishedVolume(std::vector<FileUrl> vanished, int looksLeft)
{
    if (isBusy() && looksLeft > 0) {
        QTimer::singleShot(m_dependencies.volumeWaitInterval, this,
            [this, vanished = std::move(vanished), looksLeft] { leaveVanishedVolume(vanished, looksLeft - 1); });
        return;
    }
    if (isBusy() || m_navigation.location.isWholeDisk())
        return;
    const std::string &path = m_navigation.location.url().path;
    // Checked afresh, since during the wait the user may have gone elsewhere or the volume may
    // have been mounted again.
    if (!liesOnAny(path, vanished) || liesOnAny(path, m_configuration.externalVolumes()))
        return;
    StartRequest request {AnalyzeLocation::wholeDisk(), Mode::currentFolder};
    request.navigationChange
        = [](AnalyzeNavigation &navigation) { navigation.open(AnalyzeLocation::wholeDisk()); };
    start(std::move(request));
}

void AnalyzeController::watchMounts()
{
    if (m_configuration.isFixture() || m_dependencies.mountTable.empty())
        return;
    m_mountWatch = new AnalyzeMountWatch(m_dependencies.mountTable, this);
    connect(m_mountWatch, &AnalyzeMountWatch::changed, this, [this] { (void)rereadVolumes(); });
}

QFuture<void> AnalyzeController::rereadVolumes()
{
    auto listed = backgroundWork(TaskPriority::utility, {}, [table = m_dependencies.mountTable](std::stop_token) {
        return AnalyzeScanConfiguration::mountedExternalVolumes(table);
    });
    // A listing that failed comes back empty and leaves the known volumes as they are; an empty
    // list is a real answer and removes them.
    return continueOn(this, std::move(listed), [this](std::optional<std::vector<FileUrl>> volumes) {
        if (volumes)
            refreshVolumes(std::move(*volumes));
    });
}

} // namespace quarnvel
