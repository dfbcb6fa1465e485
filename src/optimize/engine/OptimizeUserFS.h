#pragma once

#include "optimize/engine/OptimizeUserError.h"
#include "platform/RawStat.h"
#include "platform/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quarnvel {

class TrashLocation;
struct XdgHomes;

// Descriptor-relative, no-follow file access below one account's home folder: every
// path is reached component by component from the pinned home descriptor, and a file is
// changed only after proving through pinned descriptors that neither it nor its folder
// changed since it was listed.
class OptimizeUserFS {
public:
    // One listed path and its no-follow stat record.
    struct Entry {
        std::string url; // absolute path
        RawStat metadata;
        bool operator==(const Entry &) const = default;
    };

    // A listed regular file, opened through its pinned parent and proven unchanged.
    struct CheckedFile {
        UniqueFd parent;
        UniqueFd file;
        std::string name;
    };

    enum class Recursion { folderOnly, wholeTree };
    enum class FileAccess { readOnly, readWrite };

    // Moves the entry name of parentFd to the Trash; path is where it was. A stop ends the
    // search for a free Trash name with the entry where it was.
    using TrashOperation = std::function<OptimizeUserResult<void>(
        int parentFd, const std::string &name, const std::string &path, std::stop_token stop)>;

    static constexpr int maximumDepth = 12;
    static constexpr std::int64_t comparisonLimit = 8 * 1024 * 1024;
    static constexpr std::size_t parentPathLimit = 1024;

    // home is expected in canonical form; it must be owned by uid.
    [[nodiscard]] static OptimizeUserResult<OptimizeUserFS> open(std::string home, uid_t uid);
    // A second instance on the same home, with a descriptor of its own.
    [[nodiscard]] OptimizeUserResult<OptimizeUserFS> duplicate() const;

    [[nodiscard]] const std::string &home() const { return m_home; }
    [[nodiscard]] uid_t uid() const { return m_uid; }
    [[nodiscard]] int homeFd() const { return m_homeFd.get(); }

    // Nothing when the path, or one of its folders, does not exist.
    [[nodiscard]] OptimizeUserResult<std::optional<Entry>> metadata(const std::string &url) const;
    // The most entries a maintenance task lists of one folder.
    static constexpr std::int64_t listingLimit = 10'000;

    // The entries of a folder (pre-order, names sorted), at most limit of them; a missing
    // folder lists as empty. The folder itself is not listed.
    [[nodiscard]] OptimizeUserResult<std::vector<Entry>> entries(
        const std::string &url, Recursion recursion, std::int64_t limit, std::stop_token stop = {}) const;
    [[nodiscard]] OptimizeUserResult<CheckedFile> checkedFile(const Entry &entry, FileAccess access) const;
    // Unlinks a listed regular file after re-verifying it and its folder.
    [[nodiscard]] OptimizeUserResult<void> remove(const Entry &entry, std::stop_token stop = {}) const;
    // Moves a listed regular file aside in its own folder as "<name>.damaged-<UTC time>",
    // after the same re-verification as remove; the name it has now.
    [[nodiscard]] OptimizeUserResult<std::string> setAside(
        const Entry &entry, std::chrono::system_clock::time_point now, std::stop_token stop = {}) const;
    // Hands a listed regular file to the Trash operation after re-verification, and proves
    // that it left its folder.
    [[nodiscard]] OptimizeUserResult<void> trash(
        const Entry &entry, const TrashOperation &operation, std::stop_token stop = {}) const;
    // That fd is still the folder of url, at its path and inside the home.
    [[nodiscard]] OptimizeUserResult<void> validateParent(int fd, const std::string &url) const;

    // The whole content of an open file, at most limit bytes, read from offset 0.
    [[nodiscard]] static OptimizeUserResult<std::string> data(int fd, std::int64_t limit, std::stop_token stop = {});
    // An absolute folder opened from "/" without following links.
    [[nodiscard]] static OptimizeUserResult<UniqueFd> openAbsoluteDirectory(const std::string &path);
    // The folder an open descriptor is at now; nothing when it was removed.
    [[nodiscard]] static OptimizeUserResult<std::optional<std::string>> descriptorPath(int fd, const std::string &url);
    [[nodiscard]] static OptimizeUserError posix(const std::string &path, int code = errno);

    // Told where an entry was and where it will lie in the Trash, before it moves; an error
    // (the sentence to show) keeps it where it is.
    using RecordAnnounce
        = std::function<std::expected<void, std::string>(const std::string &original, const std::string &trashed)>;
    // Told where a moved entry was and where it lies in the Trash now.
    using TrashMoved = std::function<void(const std::string &original, const std::string &trashed)>;
    // One descriptor-relative move into the user's Trash.
    [[nodiscard]] static TrashOperation trashOperation(
        const TrashLocation &trash, RecordAnnounce announce = {}, TrashMoved moved = {});
    // The production Trash operation of the account's own home: the Trash of the data folder of
    // xdg, its moves recorded for Recover as one batch under feature, each one before it is
    // made, and counted in Activity; when that record cannot be written nothing more moves and
    // the error says why.
    [[nodiscard]] static TrashOperation recoverableTrashOperation(
        const std::string &home, uid_t uid, const XdgHomes &xdg, const std::string &feature);

private:
    OptimizeUserFS(std::string home, uid_t uid, UniqueFd homeFd)
        : m_home(std::move(home))
        , m_uid(uid)
        , m_homeFd(std::move(homeFd))
    {
    }

    [[nodiscard]] OptimizeUserResult<CheckedFile> reverified(
        const Entry &entry, const char *changedSentence, std::stop_token stop) const;

    std::string m_home;
    uid_t m_uid = 0;
    UniqueFd m_homeFd;
};

} // namespace quarnvel
