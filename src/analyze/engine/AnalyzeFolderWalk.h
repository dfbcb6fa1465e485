#pragma once

#include "analyze/engine/AnalyzeWalk.h"
#include "platform/fs/TreeWalk.h"

#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// Measures one top-level child as the tree walk's visitor: the walk lists, looks up, opens and
// checks; the visitor keeps a folder's names until all were visited, takes them as the names
// of one directory, and enters the folders found from the last to the first.
class AnalyzeWalk::FolderWalk final : public TreeVisitor {
public:
    // The top folder, opened and checked by the measurement.
    struct Top {
        FileUrl url;
        std::int64_t depth = 0;
        SharedFd own;
        SharedFd parent;
        FileRecord expected;
        AnalyzeSubtreeMeasure::Ticket ticket;
        const AnalyzeSubtree *measured = nullptr;
        AnalyzeByteAccounting &accounting;
        RawStat volume; // its device and mount
    };

    FolderWalk(AnalyzeWalk &walk, Top top);
    ~FolderWalk() override;

    // What ended the measurement of the top folder, when something did.
    [[nodiscard]] const std::optional<AnalyzeWalkError> &error() const { return m_error; }
    // Whether the walk entered the top folder.
    [[nodiscard]] bool walked() const { return m_walked; }

    // Whether the walk may read the subfolder ahead: not where its names may be excluded
    // before any look-up, where the workers' sums are applied instead, or past the depth budget.
    [[nodiscard]] bool readsAhead(const WalkFolder &folder, std::string_view name);

    // admitsListed, which the walk asks, rather than admits: one virtual call less per name.
    bool admitsListed(const WalkFolder &folder, const std::string &name, unsigned char type) override;
    WalkStep visit(const WalkEntry &entry) override;
    WalkStep enteredShared(const WalkFolder &folder, const SharedFd &fd) override;
    std::optional<std::int64_t> namesBound(const WalkFolder &folder) override;
    WalkStep namesVisited(const WalkFolder &folder, int fd) override;
    WalkStep leave(const WalkFolder &folder, int fd) override;
    WalkStep failed(const WalkFailure &failure) override;

private:
    struct Folder;

    [[nodiscard]] static Folder &folderOf(const WalkFolder &folder);
    [[nodiscard]] DirectoryContext contextOf(const Folder &folder) const;
    // The pending folder at the end of the parent's list, when name is it.
    [[nodiscard]] std::optional<PendingDirectory> takePending(Folder &parent, const std::string &name);
    WalkStep ended(AnalyzeWalkError error);
    // A folder's failure, or a pending one's (folder null) before it was entered.
    WalkStep refused(const std::string &path, Folder *folder, AnalyzeWalkError error);
    WalkStep notOpened(const WalkFailure &failure);
    // The listing's names are kept in strings of earlier listings, whose buffers would
    // otherwise be freed and made again at every folder: clearNames keeps them.
    void addName(const std::string &name);
    void clearNames();

    AnalyzeWalk &m_walk;
    Top m_top;
    std::optional<AnalyzeWalkError> m_error;
    bool m_walked = false;
    Folder *m_entered = nullptr; // the folder entered last, whose listing comes next
    AnalyzeDirectoryRead m_names; // of the folder being listed, in walk order
    std::string m_path; // a name's path, for the exclusions
};

} // namespace quarnvel
