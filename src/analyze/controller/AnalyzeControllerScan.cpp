/*
 * Carries a folder scan or a largest-files scan from request to shown result. start answers from a
 * cached snapshot, or takes a token from the operation coordinator, clears the view and hands a
 * Run to measure, in some cases after showing a saved map. While the walk reports, drainProgress
 * takes values from the run's mailbox and builds provisional views. complete publishes the
 * outcome, and finishRun ends the busy state, putting the earlier view back first if the run
 * failed or was stopped. The generation copied into each Run lets late steps notice that another
 * scan has replaced theirs.
 */
#include "analyze/controller/AnalyzeController.h"

#include "analyze/controller/AnalyzeControllerRun.h"
#include "analyze/engine/AnalyzeFS.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/BackgroundWork.h"
#include "foundation/qt/ContinueOn.h"

#include <unordered_map>

namespace quarnvel {

namespace {

constexpr const char *stoppedMessage = "Stopped. Showing what was measured so far.";

// The folder whose volume's figures a view of the location shows.
FileUrl volumeOf(const AnalyzeScanConfiguration &configuration, const AnalyzeLocation &location)
{
    return location.isWholeDisk() ? configuration.systemRoot() : location.url();
}

// The figures of that volume as they are now, so that a map shown while its scan runs tells
// the space as it is; without a reading here the saved figures stay.
std::optional<AnalyzeVolumeUsage> volumeNow(const AnalyzeControllerDependencies::VolumeUsage &read,
    const FileUrl &volume, const std::optional<AnalyzeScanResult> &saved)
{
    // Without a reader the saved figures are used. A reader that exists but returns nothing is
    // taken at its word, with no fall back to the saved ones.
    if (!read)
        return saved ? saved->volume : std::nullopt;
    return read(volume);
}

} // namespace

// Does nothing while the controller is busy, and changes neither navigation nor result if the
// coordinator gives no token.
void AnalyzeController::start(StartRequest request)
{
    if (isBusy())
        return;
    cancelQueuedRefinement();
    // Taken before anything below changes the view, because restoreAfterFailure puts exactly this
    // state back.
    Snapshot before = snapshot();
    // The change is applied to a copy and set only on a cache hit or once a token is held, so a
    // refused start leaves the location as it was.
    AnalyzeNavigation navigation = m_navigation;
    if (request.navigationChange)
        request.navigationChange(navigation);
    CacheKey key {request.location, std::string(toString(request.mode))};

    if (request.useCache) {
        // A hit completes the request here: no token, no new generation and no Run are made.
        if (std::optional<Snapshot> cached = cachedSnapshot(key)) {
            setNavigation(std::move(navigation));
            publishMode(request.mode);
            setResult(std::move(cached->result));
            // Has to follow setResult, since it works on the result now shown. The cached volume
            // figures may be older than the disk.
            readVolumeAgain();
            setLargestResult(std::move(cached->largestResult));
            publish(m_usedLongerBudget, cached->usedLongerBudget, &AnalyzeController::usedLongerBudgetChanged);
            setGroups({});
            setSelectedID(std::nullopt);
            setErrorMessage(std::nullopt);
            setLastReceipt(std::nullopt);
            setRefinementMessage(std::nullopt);
            return;
        }
    }

    const std::optional<Uuid> token = m_operations.begin(AppOperationKind::analyzeScan, AppOperationAccess::shared);
    if (!token)
        return;
    setNavigation(std::move(navigation));

    const bool extended = request.extendedLimits.has_value();
    // True from the start for a run that is itself automatic, uses longer limits or keeps the
    // receipt; any other run begins with a fresh attempt.
    m_automaticRefinementAttempted = request.automatic || extended || request.keepsReceipt;
    publishMode(request.mode);
    // Busy first, so that nothing reads a view that is neither busy nor offering a longer scan.
    setScanning(!request.automatic);
    setRefining(request.automatic);
    if (!request.automatic)
        publish(m_usedLongerBudget, extended, &AnalyzeController::usedLongerBudgetChanged);
    setStoppingRefinement(false);
    setErrorMessage(std::nullopt);
    setRefinementMessage(std::nullopt);
    if (!request.keepsReceipt)
        setLastReceipt(std::nullopt);
    const bool readsSavedMap = !request.automatic && request.usesSavedMap && m_resultCache;
    // An automatic run refines what is already on screen, so it neither clears that view nor reads
    // the saved map.
    if (!request.automatic) {
        setResult(std::nullopt);
        setLargestResult(std::nullopt);
        setGroups({});
        setSelectedID(std::nullopt);
        // Growth is cleared for folder scans alone, because complete publishes a new value only
        // for them. A largest-files scan leaves the last one standing.
        if (request.mode == Mode::currentFolder)
            publish(m_growth, std::optional<AnalyzeGrowth>(), &AnalyzeController::growthChanged);
        publish(m_showingSavedMap, false, &AnalyzeController::showingSavedMapChanged);
        setSizingIDs({});
        publish(m_scanFraction, std::optional<double>(0.0), &AnalyzeController::scanFractionChanged);
    }
    publish(m_visitedEntries, std::int64_t(0), &AnalyzeController::visitedEntriesChanged);
    publish(m_progressPath, std::string(), &AnalyzeController::progressPathChanged);
    // From here on, callbacks of earlier runs fail their generation checks. It must be set before
    // the Run below copies it.
    m_generation = Uuid::random();

    // Only grants that still resolve to the folder the user chose are handed to the walk.
    AnalyzeScanConfiguration configuration = m_configuration.replacingReadGrants(m_readAccess.resolvedGrants(m_configuration));
    if (request.extendedLimits)
        configuration = configuration.replacingLimits(*request.extendedLimits);

    // Shared, because the callbacks of the scan and of the provisional builds each hold the run
    // and may land after m_operation has let go of it.
    auto run = std::make_shared<Run>(Run {m_generation, request.location, request.mode, request.automatic,
        request.extendedLimits, std::move(key), std::move(before), std::move(configuration)});
    // Set before the drain starts, since drainProgress finds its run through m_operation.
    m_operation = run;
    m_progressDrain.start();

    // The steps land in the coordinator's context, so the admission goes back even after the
    // controller is gone.
    TaskLease lease {&m_operations, *token};
    if (!readsSavedMap) {
        measure(run, std::move(lease));
        return;
    }
    // The lease goes to this load. measure is then called without one, which makes it continue
    // m_scan with proceed instead of starting it a second time.
    m_scan.start({.priority = TaskPriority::utility, .lease = std::move(lease)},
        [cache = *m_resultCache, location = run->location, mode = run->mode,
            holder = volumeOf(run->configuration, run->location), read = m_dependencies.volumeUsage](std::stop_token) {
            struct Saved {
                std::optional<AnalyzeScanResult> folder;
                std::optional<AnalyzeLargestFilesResult> largest;
                std::optional<AnalyzeVolumeUsage> volume;
            };
            // The volume is read only if there is a saved folder to show it with; the
            // largest-files branch returns no volume.
            if (mode == Mode::currentFolder) {
                std::optional<AnalyzeScanResult> folder = cache.loadFolderResult(location, toString(mode));
                std::optional<AnalyzeVolumeUsage> volume = folder ? volumeNow(read, holder, folder) : std::nullopt;
                return Saved {std::move(folder), std::nullopt, std::move(volume)};
            }
            return Saved {std::nullopt, cache.loadLargestResult(location, toString(mode)), std::nullopt};
        },
        [this, run](auto saved) {
            // The saved map is shown only while this run is still the current scan and nothing
            // else has filled the view.
            if (!m_scan.stopRequested() && m_generation == run->generation && m_scanning && !result()
                && !largestResult()) {
                run->savedFolder = std::move(saved.folder);
                run->savedLargest = std::move(saved.largest);
                // The map as saved, with what was measured since and the disk as it is now.
                std::optional<AnalyzeScanResult> shown = run->savedFolder;
                // Only the copy takes newer figures. run->savedFolder stays as loaded, because
                // complete measures growth against it.
                if (shown) {
                    (void)takeNewerFigures(shown->entries, viewFigures());
                    shown->volume = std::move(saved.volume);
                }
                setResult(std::move(shown));
                setLargestResult(run->savedLargest);
                publish(m_showingSavedMap, run->savedFolder || run->savedLargest,
                    &AnalyzeController::showingSavedMapChanged);
            }
            // Called even if the saved map was not shown: measure turns a stop that came during
            // the load into a finished run, and skipping it would leave the controller scanning.
            measure(run, std::nullopt);
        });
}

void AnalyzeController::readVolumeAgain()
{
    // A folder that changed while it was measured has no figures to follow.
    if (!m_dependencies.volumeUsage || !result() || !result()->volume)
        return;
    // The reading lands later, when another result may be on screen, so the id is kept to
    // recognise the one it was made for.
    const Uuid shown = result()->id;
    auto read = backgroundWork(TaskPriority::utility, {},
        [read = m_dependencies.volumeUsage, volume = volumeOf(m_configuration, result()->location)](
            std::stop_token) { return volumeNow(read, volume, std::nullopt); });
    (void)continueOn(this, std::move(read), [this, shown](std::optional<AnalyzeVolumeUsage> volume) {
        // Equal figures cause no new publication. An empty reading differs from the shown figures
        // and therefore removes them.
        if (!result() || result()->id != shown || result()->volume == volume)
            return;
        AnalyzeScanResult current = *result();
        current.volume = std::move(volume);
        setResult(std::move(current));
    });
}

// Picks the scan function by mode and runs it on m_scan. A lease means this is the run's first
// task; none means the saved map was loaded before.
void AnalyzeController::measure(const std::shared_ptr<Run> &run, std::optional<TaskLease> lease)
{
    // Only a run that already read its saved map can have been stopped by now.
    if (!lease && m_scan.stopRequested()) {
        finishRun(run, std::unexpected(AnalyzeError::cancelled()));
        // With the mailbox gone, drainProgress returns at once for this run.
        run->mailbox.reset();
        return;
    }
    // The lease may be captured by reference because await is called before measure returns. The
    // work and landing steps outlive this call, so they hold copies.
    const auto await = [this, run, &lease](auto scan) {
        auto work = [scan = std::move(scan), configuration = run->configuration, location = run->location,
                        mailbox = run->mailbox](std::stop_token stop) {
            return scan(
                configuration, location,
                [mailbox](const AnalyzeScanProgress &progress) { mailbox->put(progress); }, std::move(stop));
        };
        const auto landed = [this, run](auto outcome) {
            complete(run, std::move(outcome));
            // Lets go of the run's handle alone; the work captured its own when it was made.
            run->mailbox.reset();
        };
        if (lease)
            m_scan.start({.priority = TaskPriority::utility, .lease = std::move(lease)}, std::move(work), landed);
        else
            m_scan.proceed(TaskPriority::utility, std::move(work), landed);
    };
    // The two scans return different result types, so await is generic and complete tells them
    // apart at compile time.
    if (run->mode == Mode::biggestFiles)
        await(m_dependencies.biggestFiles);
    else
        await(m_dependencies.scan);
}

// Takes the outcome of either scan. The checks run in order: a stop, a newer generation, a failed
// scan, then a result for the wrong place. Only an outcome that passes them all reaches the view,
// the cache and the snapshots.
template <typename Result>
void AnalyzeController::complete(const std::shared_ptr<Run> &run, std::expected<Result, AnalyzeError> outcome)
{
    // A stop wins over a result that arrived anyway: the finished figures are dropped and the
    // earlier view returns.
    if (m_scan.stopRequested()) {
        finishRun(run, std::unexpected(AnalyzeError::cancelled()));
        return;
    }
    if (m_generation != run->generation)
        return;
    if (!outcome) {
        finishRun(run, std::unexpected(outcome.error()));
        return;
    }
    if (outcome->location != run->location) {
        finishRun(run, std::unexpected(AnalyzeError::refused("The scan returned a different folder.")));
        return;
    }
    if constexpr (std::is_same_v<Result, AnalyzeScanResult>) {
        setResult(std::move(*outcome));
        std::optional<AnalyzeGrowth> growth;
        // The outcome has been moved from, so the new figures are read back through result().
        // Without a saved folder, or with scans too close together, growth is published as none.
        if (run->savedFolder)
            growth = AnalyzeGrowth::between(*run->savedFolder, *result());
        publish(m_growth, std::move(growth), &AnalyzeController::growthChanged);
    } else {
        setLargestResult(std::move(*outcome));
    }
    if constexpr (std::is_same_v<Result, AnalyzeScanResult>)
        reconcileSnapshots(run->location);
    // Saved with what was measured since, so the next start shows the newest figures.
    if (m_resultCache) {
        // The shared pointer keeps this result alive for the background save even if the
        // controller replaces its own meanwhile. It is taken after reconcileSnapshots, so the save
        // gets whatever result stands then.
        std::shared_ptr<const std::optional<Result>> saved;
        if constexpr (std::is_same_v<Result, AnalyzeScanResult>)
            saved = m_result;
        else
            saved = m_largestResult;
        (void)backgroundWork(TaskPriority::utility, {},
            [cache = *m_resultCache, saved, mode = std::string(toString(run->mode))](std::stop_token) {
                cache.save(**saved, mode);
            });
    }
    // Stored under the location and mode of the request, the same key that start looks up.
    rememberSnapshot(run->key);
    finishRun(run, {});
}

// The common end of a run, whether it succeeded, failed or was stopped. A run of an older
// generation changes nothing, as the flags now belong to its successor.
void AnalyzeController::finishRun(const std::shared_ptr<Run> &run, std::expected<void, AnalyzeError> outcome)
{
    if (m_generation != run->generation)
        return;
    // The scan can report a cancellation itself, so the error kind counts as well as the stop
    // request.
    const bool cancelled = m_scan.stopRequested()
        || (!outcome && outcome.error().kind == AnalyzeError::Kind::cancelled);
    // The earlier view is put back while the busy flags still stand, so nothing sees an idle
    // controller with a half-cleared view.
    if (!outcome)
        restoreAfterFailure(*run, cancelled, outcome.error());

    setScanning(false);
    setRefining(false);
    setStoppingRefinement(false);
    if (m_operation == run)
        m_operation.reset();
    m_progressDrain.stop();
    // The values below were not reset by start for an automatic run, so they are left alone here
    // too.
    if (run->automatic)
        return;
    setSizingIDs({});
    publish(m_scanFraction, std::optional<double>(), &AnalyzeController::scanFractionChanged);
    publish(m_showingSavedMap, false, &AnalyzeController::showingSavedMapChanged);
    // A refinement is queued only after a run with ordinary limits that was not cancelled and left
    // no error message.
    if (!run->extendedLimits && !m_errorMessage && !cancelled)
        queueAutomaticRefinement();
}

void AnalyzeController::restoreAfterFailure(const Run &run, bool cancelled, const AnalyzeError &error)
{
    const Snapshot &before = run.snapshot;
    // Compares where the user was before the run with what the run measured; equal means a rescan
    // of the same view.
    const bool sameView = before.navigation.location == run.location && before.mode == run.mode;
    setNavigation(before.navigation);
    publishMode(before.mode);
    setResult(before.result);
    setLargestResult(before.largestResult);
    publish(m_usedLongerBudget, before.usedLongerBudget, &AnalyzeController::usedLongerBudgetChanged);
    // A failed rescan of the same view comes back without groups. Returning to another place or
    // mode, or ending a refinement, brings back the groups from before.
    setGroups(!run.automatic && sameView ? std::vector<AnalyzePresentationGroup> {} : before.groups);
    // A refinement reports both a stop and a failure beside the kept result. An ordinary scan
    // reports a failure as an error and a stop not at all.
    if (run.automatic)
        setRefinementMessage(cancelled ? std::string(stoppedMessage) : "Couldn't finish sizing. " + error.message());
    else if (!cancelled)
        setError("Couldn't analyze this folder", error.message());
}

void AnalyzeController::drainProgress()
{
    const std::shared_ptr<Run> run = m_operation;
    // One provisional map is built at a time. While computing is set, the mailbox is left
    // untouched and a later drain takes the value.
    if (!run || run->consumerEnded || run->computing || !run->mailbox)
        return;
    std::optional<AnalyzeScanProgress> value = run->mailbox->take();
    if (!value)
        return;
    if (m_generation != run->generation) {
        // Makes later drains for this run return at the first check.
        run->consumerEnded = true;
        return;
    }
    publish(m_progressPath, value->path, &AnalyzeController::progressPathChanged);
    publish(m_visitedEntries, value->visitedEntries, &AnalyzeController::visitedEntriesChanged);
    if (run->automatic || !m_scanning)
        return;

    if (run->mode == Mode::currentFolder && value->partialEntries && value->pendingChildren) {
        // Counted before the value is moved into the background task; the landing step needs both
        // numbers.
        const std::size_t partial = value->partialEntries->size();
        const std::size_t pending = value->pendingChildren->size();
        // The same two counts as in the last map shown mean no rebuild, even if the visited count
        // has moved. The first map is built whatever the counts.
        if (!run->firstProvisional && partial == run->lastPartial && pending == run->lastPending)
            return;
        run->computing = true;
        // Made and presented off the main thread: twenty thousand rows each time.
        auto built = backgroundWork(TaskPriority::userInitiated, {},
            [location = run->location, saved = run->savedFolder, value = std::move(*value), id = run->generation,
                date = m_configuration.fields().date, views = viewFigures(), read = m_dependencies.volumeUsage,
                volume = volumeOf(run->configuration, run->location)](std::stop_token) {
                auto [made, sizing] = provisional(location, saved, *value.partialEntries, *value.pendingChildren,
                    value.visitedEntries, id, date(), views, volumeNow(read, volume, saved));
                // The presentation is made from this shared result and both are handed over
                // together, so rows and result come from the same object.
                auto shown = std::make_shared<const std::optional<AnalyzeScanResult>>(std::move(made));
                Presentation presentation
                    = present(shown, (*shown)->entries, (*shown)->coverage, Mode::currentFolder, {});
                return Provisional {std::move(shown), std::move(presentation), std::move(sizing)};
            });
        (void)continueOn(this, std::move(built), [this, run, partial, pending](Provisional made) {
                run->computing = false;
                // The scan may have ended or been replaced during the build, and a provisional map
                // must not cover its final result.
                if (m_generation != run->generation || !m_scanning) {
                    run->consumerEnded = true;
                    return;
                }
                // The presentation was built for the folder mode without groups, so it fits only
                // if the view is still like that. Otherwise setResult takes the result alone.
                if (m_mode == Mode::currentFolder && m_groups.empty()) {
                    retire(std::exchange(m_result, std::move(made.result)));
                    showPresentation(std::move(made.presentation));
                    emit resultChanged();
                } else {
                    setResult(std::move(made.result));
                }
                setSizingIDs(std::move(made.sizing));
                const std::size_t all = partial + pending;
                // With 30 children measured and 10 pending the fraction is 30 / 40 = 0.75. With
                // neither there is nothing to divide by, and none is published.
                publish(m_scanFraction,
                    all == 0 ? std::optional<double>()
                             : std::optional<double>(static_cast<double>(partial) / static_cast<double>(all)),
                    &AnalyzeController::scanFractionChanged);
                run->firstProvisional = false;
                run->lastPartial = partial;
                run->lastPending = pending;
            });
        return;
    }
    if (run->mode == Mode::biggestFiles) {
        // An unknown or zero child count leaves the fraction as it was. With 3 of 12 children
        // finished it becomes 0.25.
        if (value->directChildCount && *value->directChildCount >= 1) {
            publish(m_scanFraction,
                std::optional<double>(static_cast<double>(value->finishedDirectChildren)
                    / static_cast<double>(*value->directChildCount)),
                &AnalyzeController::scanFractionChanged);
        }
        // A saved list stays on screen until the scan completes; the list so far is shown only
        // where there was none, and not while it is empty.
        if (!run->savedLargest && value->largestSoFar && !value->largestSoFar->empty()) {
            AnalyzeLargestFilesResult largest;
            largest.id = run->generation;
            largest.location = run->location;
            largest.entries = std::move(*value->largestSoFar);
            largest.coverage = {false, value->visitedEntries, 0, false};
            largest.scannedAt = m_configuration.date();
            setLargestResult(std::move(largest));
        }
    }
}

// Builds a complete-looking map from a partial walk: measured entries as they are, and for each
// pending child its saved entry or, failing that, an empty placeholder. Also returns the paths of
// the pending children.
std::pair<AnalyzeScanResult, std::set<std::string>> AnalyzeController::provisional(const AnalyzeLocation &location,
    const std::optional<AnalyzeScanResult> &saved, const std::vector<AnalyzeEntry> &partial,
    const std::vector<FileUrl> &pending, std::int64_t visited, const Uuid &id, Date now, const ViewFigures &views,
    std::optional<AnalyzeVolumeUsage> volume)
{
    // Points into saved, which outlives this call. If an id occurs twice, the first entry is kept.
    std::unordered_map<std::string, const AnalyzeEntry *> savedByID;
    if (saved) {
        for (const AnalyzeEntry &entry : saved->entries)
            savedByID.try_emplace(entry.id, &entry);
    }
    AnalyzeScanResult result;
    result.id = id;
    result.location = location;
    result.entries = partial;
    std::set<std::string> sizing;
    for (const FileUrl &url : pending) {
        // A pending child counts as being sized even when saved figures stand in for it.
        sizing.insert(url.path);
        if (const auto found = savedByID.find(url.path); found != savedByID.end()) {
            result.entries.push_back(*found->second);
            continue;
        }
        AnalyzeEntry placeholder;
        // The path serves as id, matching both the lookup in savedByID and the set of sizing ids.
        placeholder.id = url.path;
        placeholder.url = url;
        placeholder.name = url.lastComponent();
        placeholder.isDirectory = true;
        placeholder.measurement = {std::nullopt, std::nullopt, 0, AnalyzeSizeBasis::allocated,
            AnalyzeSizeStatus::incomplete, true};
        result.entries.push_back(std::move(placeholder));
    }
    (void)takeNewerFigures(result.entries, views);
    // Sorted once the saved entries, placeholders and newer figures are all in place.
    result.entries = AnalyzeFS::sorted(std::move(result.entries));
    result.coverage = {false, visited, 0, false};
    // A map that may contain saved figures carries their older date, not the present one.
    result.scannedAt = saved ? saved->scannedAt : now;
    result.volume = std::move(volume);
    return {std::move(result), std::move(sizing)};
}

} // namespace quarnvel
