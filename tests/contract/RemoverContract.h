#pragma once

#include "platform/HomeLayout.h"
#include "platform/TrashLocation.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel::test {

// What is done to a reviewed removal between its review and its confirmation.
enum class Attack {
    none, // nothing: the desktop's Trash then lists the items and restores one
    itemFolderLinked, // the reviewed item's folder moved outside the home, a link in its place
    scanRootLinked, // the scan root (or the autostart folder) moved outside, a link in its place
    rootLinkedAtReview, // the same, already before the scan
    wayMovedOut, // the item's folder moved outside the home, nothing in its place
    deepPath, // no attack: the items lie deeper than the longest path the system takes
    diskFull, // the disk fills once the first item has moved; a review of one item finds it full
    mountInside, // another file system mounted inside the last item (root only)
};

[[nodiscard]] const char *toString(Attack attack);

// The home a row runs in, with a folder beside it that stands for everything outside it.
// Both lie in a dedicated folder "<prefix><UUID>" (its home is "home"), the only root the
// configurations for tests of Analyze and of Apps take.
struct ContractPlaces {
    std::string root;
    std::string home;
    std::string outside;
    HomeLayout layout;
};

// One remover's review and removal, as its page drives them.
class RemoverRun {
public:
    virtual ~RemoverRun() = default;
    // Lays out the items in the open folder at folderPath (descriptors: it may lie deeper than a
    // path reaches), and whatever else the remover needs beside them in the home.
    virtual void plant(int folder, const std::string &folderPath) = 0;
    // Scans and reviews: after this the items are chosen and the confirmation is next.
    virtual void review() = 0;
    // From now on every move after the first fails because the disk is full: fill fills it
    // once the first has moved, or, when empty, the remover's moves fail as they would. A
    // remover whose review takes one item fills it before that item's move.
    virtual void fillDiskAfterFirstMove(const std::function<void()> &fill) = 0;
    // Confirms; returns what the page says.
    [[nodiscard]] virtual std::string remove() = 0;
    // The Trash the remover moves into: the home's, unless its fixture keeps one beside it.
    [[nodiscard]] virtual std::optional<TrashLocation> trash() const { return std::nullopt; }
};

// When the disk fills after a row's first move: the filler, or none when the moves after it
// fail as on a full disk. A row's mover asks it around each move.
struct DiskFilling {
    bool armed = false;
    std::function<void()> fill;
    int moved = 0;

    void arm(const std::function<void()> &filler)
    {
        armed = true;
        fill = filler;
    }
    // Whether the next move fails as on a full disk, the disk not being filled for real.
    [[nodiscard]] bool refusesNext() const { return armed && moved > 0 && !fill; }
    // After a move: the disk fills once the first has moved.
    void movedOne()
    {
        if (armed && ++moved == 1 && fill)
            fill();
    }
};

// What a cell expects the remover to say, how many of the row's items (in order) Recover lists
// after it, and how many must be at their places once Put Back has brought back those listed.
struct Expected {
    std::string sentence;
    std::size_t listed = 0;
    std::size_t restored = listed;
    std::vector<std::string> alsoListed = {}; // what else Recover lists, relative to the home
};

// One row of the table: a remover, where its items lie, and the attacks it cannot take.
struct RemoverRow {
    std::string name;
    std::string root; // the scan root or the autostart folder, relative to the home
    std::string folder; // the items' folder, relative to the home, at or below root
    std::vector<std::string> items; // the names the row plants in folder
    std::string mountPoint; // a folder inside the last item a mount may cover; empty: none
    std::string fixturePrefix; // the name of the folder holding home and outside, before its UUID
    std::map<Attack, std::string> cannot; // why an attack cannot apply to this remover
    std::function<std::unique_ptr<RemoverRun>(const ContractPlaces &)> start;
    std::function<Expected(Attack, const std::vector<std::string> &originals)> expect;
    // Why its disk can only fill for real (the privileged table's), its moves taking no failure.
    std::string fillsOnlyForReal = {};
    bool inActivity = true; // whether the cleaning history counts its removals
};

// What a page says after a removal: a line per receipt, the name of its source then its
// message, then the page's alert.
template <typename Receipts, typename Name>
[[nodiscard]] std::string receiptLines(const Receipts &receipts, Name name, const std::optional<std::string> &alert)
{
    std::string said;
    for (const auto &receipt : receipts)
        said += (said.empty() ? "" : "\n") + name(receipt.source) + ": " + receipt.message;
    if (alert)
        said += (said.empty() ? "" : "\n") + *alert;
    return said;
}

// Writes a new file name, of bytes, in the open folder.
void writeAt(int folder, const std::string &name, const std::string &bytes);

// Every row of the table, in the order it prints them.
[[nodiscard]] std::vector<RemoverRow> everyRemover();

// The rows, by the features that remove.
[[nodiscard]] std::vector<RemoverRow> finderRows();
[[nodiscard]] RemoverRow putBackRow();
[[nodiscard]] std::vector<RemoverRow> cleanRows();
[[nodiscard]] RemoverRow analyzeRow();
[[nodiscard]] std::vector<RemoverRow> startupRows();
[[nodiscard]] RemoverRow aiToolRow();
[[nodiscard]] std::vector<RemoverRow> appsRows();
[[nodiscard]] RemoverRow optimizeRow();

// Old Files' review and removal of its row, which Put Back's row starts from.
[[nodiscard]] std::unique_ptr<RemoverRun> oldFilesRun(const ContractPlaces &places);

} // namespace quarnvel::test
