/*
 * Supplies the Analyze row of the remover contract: one large file below ~/Work is found through
 * the biggest-files mode, planned for the Trash in review() and moved in remove(). The row pairs
 * that run with the message and the number of moved items expected for each attack. Navigation,
 * mode change, planning and removal all finish later than their calls, so each is followed by
 * settle().
 */
#include "contract/RemoverContract.h"
#include "contract/Waiting.h"

#include "analyze/controller/AnalyzeController.h"
#include "analyze/controller/AnalyzeControllerDependencies.h"
#include "foundation/TrashFailure.h"
#include "foundation/qt/AppOperationCoordinator.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// Analyze's biggest files below ~/Work, one of them moved to the Trash from its review. A review
// removes that one item, so a full disk is full before its move.
class AnalyzeRun : public RemoverRun {
public:
    explicit AnalyzeRun(const ContractPlaces &places)
        : m_places(places)
    {
    }

    void plant(int folder, const std::string &) override
    {
        // O_EXCL makes the open fail if the name is already taken, so the planted file is known to
        // be new.
        const int file = ::openat(folder, "a.bin", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const std::string bytes(3'000'000, 'a');
        EXPECT_EQ(::write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(file);
    }

    void review() override
    {
        auto configuration = AnalyzeScanConfiguration::fixture(m_places.root, AnalyzeScanLimits::production(), {}, false);
        ASSERT_TRUE(configuration) << configuration.error().message();
        AnalyzeControllerDependencies dependencies = AnalyzeControllerDependencies::live(
            m_places.layout, [](const FileUrl &) { }, [](const std::string &name) { return 7.0 * name.size(); });
        // The last argument carries an empty cache, so the controller is given no stored results
        // to work with.
        m_controller = std::make_unique<AnalyzeController>(
            m_operations, *configuration, dependencies, std::optional(std::optional<AnalyzeResultCache>()));
        m_controller->navigate(AnalyzeLocation::folder(FileUrl::directory(m_places.home + "/Work")));
        settle();
        // The mode changes only after the folder's own scan has settled, and the second settle
        // waits for the list of largest files.
        m_controller->setMode(AnalyzeMode::biggestFiles);
        settle();
        ASSERT_TRUE(m_controller->largestResult()) << m_controller->errorMessage().value_or("no result");
        for (const AnalyzeEntry &entry : m_controller->largestResult()->entries) {
            // Only the planted file is requested. If it isn't listed, no plan appears, and the
            // check below reports how many entries were.
            if (entry.name == "a.bin")
                m_controller->requestTrash(entry);
        }
        settle();
        EXPECT_TRUE(m_controller->pendingPlan()) << m_controller->errorMessage().value_or("no plan")
                                                 << ", largest: " << m_controller->largestResult()->entries.size();
    }

    void fillDiskAfterFirstMove(const std::function<void()> &fill) override
    {
        // Fills at once instead of after a move: this run has a single item, so waiting for a
        // first move would leave nothing to fail.
        if (fill)
            fill();
    }

    std::string remove() override
    {
        if (!m_controller->pendingPlan())
            return "no plan";
        m_controller->confirmTrash(*m_controller->pendingPlan());
        settle();
        // An error takes precedence over a receipt, so a failed move is reported by its own
        // message.
        if (m_controller->errorMessage())
            return *m_controller->errorMessage();
        return m_controller->lastReceipt() ? m_controller->lastReceipt()->message : "no receipt";
    }

private:
    void settle()
    {
        // Waits for the coordinator as well as the controller, so the next step doesn't start
        // while an operation is still registered.
        waitFor([&] { return !m_controller->isBusy() && !m_operations.active(); });
    }

    ContractPlaces m_places;
    // Declared before the controller, which is built on it, so that it outlives it.
    AppOperationCoordinator m_operations;
    std::unique_ptr<AnalyzeController> m_controller;
};

} // namespace

RemoverRow analyzeRow()
{
    return {"Analyze", "Work", "Work/big", {"a.bin"}, {}, "QuarnvelAnalyzeFixture-",
        {{Attack::rootLinkedAtReview,
             "nothing it offers lies behind a link at the review: the columns after the review carry it"},
            {Attack::mountInside, "its item is a file: nothing can be mounted inside it"}},
        [](const ContractPlaces &places) { return std::make_unique<AnalyzeRun>(places); },
        [](Attack attack, const std::vector<std::string> &originals) -> Expected {
            // Failure texts name the item's folder, not the item: an original ending in
            // "Work/big/a.bin" gives a folder ending in "Work/big". The list must hold at least
            // one path.
            const std::string folder = originals[0].substr(0, originals[0].rfind('/'));
            switch (attack) {
            // Whether the link replaces the item's folder or the scan root, the error names the
            // item's folder and reads "Not a directory".
            case Attack::itemFolderLinked:
            case Attack::scanRootLinked:
                return {folder + ": Not a directory", 0};
            // Here the folder is gone from its path instead of replaced, hence the different
            // system error.
            case Attack::wayMovedOut:
                return {folder + ": No such file or directory", 0};
            case Attack::diskFull:
                // No item is moved, unlike in a run with several items, because the disk is
                // already full before the only move.
                return {*trashFailureSentence(SysError {"write", ENOSPC}), 0, 1};
            // The last two are listed above as not applying to this row, and share the ordinary
            // outcome of one moved file.
            case Attack::none:
            case Attack::deepPath:
            case Attack::rootLinkedAtReview:
            case Attack::mountInside:
                break;
            }
            return {"Moved to Trash. Data remains recoverable; reclaimed disk space is not claimed.", 1};
        },
        "its mover and its records lie inside its page, which takes no hook: its disk can only be full for real"};
}

} // namespace quarnvel::test
