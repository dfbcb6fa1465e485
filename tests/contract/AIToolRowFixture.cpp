/*
 * Supplies the AI Tidy-Up row of the remover contract: where its items lie, how to make a run, and
 * which text and number of moved items each attack should give. A run plants two folders, scans
 * and plans their cleanup in review(), then confirms that plan in remove(). Controller work
 * finishes later than the call that starts it, so each step settles before its outcome is read.
 */
#include "contract/RemoverContract.h"
#include "contract/Waiting.h"

#include "aitools/controller/AIToolController.h"
#include "aitools/engine/AIToolEnvironment.h"
#include "foundation/TrashFailure.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "optimize/engine/GuardedReadOnlySQLite.h"
#include "platform/PropertyListStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// The moment the row's scan takes as now: its items are a month older.
const Date now = Date {} + std::chrono::seconds(1'800'000'000);

// AI Tidy-Up over the application's wiring in a fixture home: two month-old folders of
// Codex's temporary folder, each holding a file and a folder.
class AIToolRun : public RemoverRun {
public:
    explicit AIToolRun(const ContractPlaces &places)
        : m_places(places)
    {
    }

    void plant(int folder, const std::string &) override
    {
        // Thirty days are 2,592,000 seconds, so the items are stamped 1,797,408,000. The same
        // value serves as access and modification time.
        const auto old = std::chrono::duration_cast<std::chrono::seconds>(
            (now - std::chrono::days(30)).time_since_epoch()).count();
        const timespec times[2] = {{old, 0}, {old, 0}};
        for (const char *name : {"a", "b"}) {
            ASSERT_EQ(::mkdirat(folder, name, 0700), 0);
            const int item = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            EXPECT_EQ(::mkdirat(item, "sub", 0700), 0);
            writeAt(item, "data", std::string(4000, *name));
            EXPECT_EQ(::utimensat(item, "data", times, AT_SYMLINK_NOFOLLOW), 0);
            EXPECT_EQ(::utimensat(item, "sub", times, AT_SYMLINK_NOFOLLOW), 0);
            ::close(item);
            // The folder is stamped last: creating "data" and "sub" inside it had set its
            // modification time to the present, and it would no longer look a month old.
            EXPECT_EQ(::utimensat(folder, name, times, AT_SYMLINK_NOFOLLOW), 0);
        }
    }

    void review() override
    {
        AIToolConfiguration configuration;
        configuration.home = m_places.home;
        configuration.uid = ::getuid();
        configuration.fixtureRoot = m_places.root;
        configuration.maximumEntries = 1000;
        configuration.maximumTotalEntries = 10'000;
        configuration.maximumMetadataBytes = 1 << 20;
        // The scan's clock is the constant the planted times were derived from, so the items' age
        // is the same whenever the test runs.
        configuration.now = [] { return now; };
        configuration.readSQLite = &GuardedReadOnlySQLite::query;
        AIToolEnvironment environment;
        environment.isFixture = true;
        // Reports empty activity whatever is running on the machine, so a tool open during the
        // test can't change the outcome.
        environment.activity = [](std::stop_token) -> AIToolResult<AIToolActivity> { return AIToolActivity {}; };
        m_controller = std::make_unique<AIToolController>(m_operations,
            AIToolControllerDependencies::forConfiguration(configuration, environment, m_places.layout,
                std::make_shared<PropertyListStore>(m_places.layout.preferencesFile),
                [filling = m_filling](const std::string &) -> AIToolResult<void> {
                    filling->movedOne();
                    return {};
                }));
        m_controller->scan();
        settle();
        ASSERT_TRUE(m_controller->result()) << m_controller->errorMessage().value_or("no result");
        // Nothing here selects an item: the scan alone has to leave both folders chosen.
        EXPECT_EQ(m_controller->selectedItems().size(), 2u) << "the review chose both folders";
        m_controller->requestCleanup();
        settle();
        EXPECT_TRUE(m_controller->pendingPlan()) << m_controller->errorMessage().value_or("no plan");
    }

    // Only arms the filling. The disk fills from the hook above, once "a" has been moved, so "b"
    // is the item that meets the full disk.
    void fillDiskAfterFirstMove(const std::function<void()> &fill) override { m_filling->arm(fill); }

    // The page's receipts, one line each, then its alert.
    std::string remove() override
    {
        if (!m_controller->pendingPlan())
            return "no plan";
        m_controller->confirmCleanup(*m_controller->pendingPlan());
        settle();
        // Receipts are cut to the last path component, so a source ending in ".tmp/a" becomes "a"
        // and the expected text doesn't contain the fixture's location.
        return receiptLines(
            m_controller->receipts(), [](const std::string &source) { return source.substr(source.rfind('/') + 1); },
            m_controller->errorMessage());
    }

private:
    void settle()
    {
        waitFor([&] { return !m_controller->isBusy(); });
    }

    ContractPlaces m_places;
    std::shared_ptr<DiskFilling> m_filling = std::make_shared<DiskFilling>();
    // The controller is built on this coordinator, so it is declared after it and destroyed before
    // it.
    AppOperationCoordinator m_operations;
    std::unique_ptr<AIToolController> m_controller;
};

} // namespace

RemoverRow aiToolRow()
{
    return {"AI Tidy-Up", ".codex", ".codex/.tmp", {"a", "b"}, "sub", "QuarnvelAppsFixture-",
        {{Attack::rootLinkedAtReview, "its walk follows no link: nothing behind one is offered"},
            {Attack::deepPath, "its items are the tools' own folders' children: none lies deeper"}},
        [](const ContractPlaces &places) { return std::make_unique<AIToolRun>(places); },
        [](Attack attack, const std::vector<std::string> &) -> Expected {
            const std::string refused = "Cannot pin an AI parent without following links.";
            const std::string moved = "Moved to Trash. Recover files puts it back until you empty the Trash.";
            const std::string nested
                = "AI data contains linked, special, nonowned, writable, locked or nested-volume entries.";
            // The number beside each text is how many items moved.
            switch (attack) {
            // Both items share one parent folder, so when the way to it is changed, both are
            // refused with the same sentence and nothing moves.
            case Attack::itemFolderLinked:
            case Attack::scanRootLinked:
            case Attack::wayMovedOut:
                return {"a: " + refused + "\nb: " + refused, 0};
            // Items are judged one by one: a mount inside "b" refuses that folder while "a" still
            // goes to the Trash.
            case Attack::mountInside:
                return {"a: " + moved + "\nb: " + nested, 1};
            case Attack::diskFull:
                // The wording is taken from trashFailureSentence for ENOSPC, so the expectation
                // follows the application's own text. It is dereferenced directly, so that error
                // must have a sentence.
                return {"a: " + moved + "\nb: " + *trashFailureSentence(SysError {"write", ENOSPC}), 1};
            case Attack::none:
            case Attack::rootLinkedAtReview:
            case Attack::deepPath:
                break;
            }
            return {"a: " + moved + "\nb: " + moved, 2};
        },
        "its mover lies inside its engine, whose one hook runs after a move: no later move can be made to fail "
        "but by a disk that fills"};
}

} // namespace quarnvel::test
