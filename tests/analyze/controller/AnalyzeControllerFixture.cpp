/*
 * Builds synthetic scan results and runs a real controller over scripted scans, so a test decides
 * when and how a scan ends. The constructor wires the fakes into the dependencies, make() passes
 * those to a new controller, and visit() takes one navigation from request to settled state.
 * Teardown depends on its order: blocked scans are released before the controller goes, and the
 * coordinator gets time to become idle while it still exists.
 */
#include "AnalyzeControllerFixture.h"

namespace quarnvel::test {

AnalyzeEntry measuredEntry(const std::string &path, std::int64_t bytes)
{
    AnalyzeEntry entry;
    entry.id = path;
    entry.url = FileUrl::file(path);
    // A path without a slash becomes its own name: rfind gives npos, and npos + 1 wraps to 0.
    entry.name = path.substr(path.rfind('/') + 1);
    entry.measurement.displayBytes = bytes;
    entry.measurement.logicalBytes = bytes;
    FileRecord record;
    // Hashing the path gives a repeatable inode within a run, with no file needed on disk.
    record.inode = std::hash<std::string>()(path);
    record.logicalBytes = bytes;
    entry.fingerprint = record;
    return entry;
}

AnalyzeScanResult folderResult(const AnalyzeLocation &location, std::size_t entries, bool limitReached)
{
    AnalyzeScanResult result;
    result.id = Uuid::random();
    result.location = location;
    // Sizes fall by one byte per entry: three entries get 2000003, 2000002 and 2000001, so their
    // order has no ties.
    const std::string base = location.isWholeDisk() ? "/w" : location.url().path;
    // Largest first, as the engine hands results over.
    for (std::size_t i = 0; i < entries; ++i)
        result.entries.push_back(
            measuredEntry(base + "/e" + std::to_string(i), 2'000'000 + static_cast<std::int64_t>(entries - i)));
    result.coverage = {!limitReached, static_cast<std::int64_t>(entries), 0, limitReached};
    result.scannedAt = Date {} + std::chrono::hours(24 * 365 * 56);
    return result;
}

AnalyzeControllerFixture::AnalyzeControllerFixture()
{
    dependencies.scan = scans.function();
    dependencies.biggestFiles = biggest.function();
    dependencies.automaticRefinementDelay = std::chrono::milliseconds(0);
    dependencies.progressInterval = std::chrono::milliseconds(0);
    dependencies.reveal = [this](const FileUrl &url) { revealed.push_back(url); };
    dependencies.nameWidth = [](const std::string &name) { return 7.0 * static_cast<double>(name.size()); };
    dependencies.supportFolder = support.path();
}

AnalyzeControllerFixture::~AnalyzeControllerFixture()
{
    scans.cancelAll();
    biggest.cancelAll();
    m_controller.reset();
    (void)waitUntil([this] { return !operations.active(); });
}

AnalyzeController &AnalyzeControllerFixture::make(std::optional<AnalyzeResultCache> cache)
{
    m_controller = std::make_unique<AnalyzeController>(
        operations, fixture.configuration(limits, clock.clock()), dependencies, std::optional(cache));
    return *m_controller;
}

AnalyzeLocation AnalyzeControllerFixture::folder(const std::string &name) const
{
    return AnalyzeLocation::folder(FileUrl::directory(fixture.home() + "/" + name));
}

bool AnalyzeControllerFixture::settled()
{
    return waitUntil([this] { return !m_controller->isBusy() && !operations.active(); });
}

bool AnalyzeControllerFixture::visit(
    const AnalyzeLocation &location, const std::function<AnalyzeScanResult()> &result)
{
    // Calls are numbered from 0, so the count before navigating is the index of the next call.
    // When the navigation starts no scan, result is not invoked.
    const std::size_t before = scans.count();
    m_controller->navigate(location);
    if (m_controller->scanning()) {
        if (!waitUntil([&] { return scans.count() > before; }))
            return false;
        scans.answer(before, result());
    }
    return settled();
}

} // namespace quarnvel::test
