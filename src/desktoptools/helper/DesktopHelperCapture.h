#pragma once

#include "desktoptools/helper/DesktopToolsError.h"
#include "platform/UniqueFd.h"
#include "platform/fs/FileRecord.h"
#include "platform/fs/FolderIdentity.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quarnvel {

// A directory of a helper file, opened from "/" without following links and pinned: it
// must be uid's and not writable by group or others. Shared by a reviewed file and its
// capture.
class DesktopHelperParent {
public:
    [[nodiscard]] static DesktopToolsResult<std::shared_ptr<const DesktopHelperParent>> open(
        const std::string &url, std::uint32_t uid);
    // Opened again, still the very folder pinned.
    [[nodiscard]] DesktopToolsResult<void> verify() const;

    [[nodiscard]] int fd() const { return m_fd.get(); }
    [[nodiscard]] const std::string &url() const { return m_url; }
    [[nodiscard]] std::uint32_t uid() const { return m_uid; }

private:
    DesktopHelperParent(UniqueFd fd, std::string url, FolderIdentity identity, std::uint32_t uid);

    UniqueFd m_fd;
    std::string m_url;
    FolderIdentity m_identity;
    std::uint32_t m_uid;
};

// One helper file as reviewed: a single-link regular file of uid, not writable by group
// or others, neither immutable nor append-only, 1 to maximum bytes, with its identity,
// size, digest and (up to keptBytes) its bytes.
struct DesktopHelperRemovalEntry {
    // Text files are compared by content; a larger file (the helper copy) only by its
    // digest, so its bytes are streamed through the hash instead of being held.
    static constexpr std::uint64_t keptBytes = 65'536;

    std::string url;
    std::string name; // the last component of url, inside parent
    std::shared_ptr<const DesktopHelperParent> parent;
    FileRecord record;
    std::uint64_t size = 0;
    std::string data; // empty above keptBytes
    std::string hash;

    [[nodiscard]] static DesktopToolsResult<DesktopHelperRemovalEntry> review(
        const std::string &url, std::uint32_t uid, std::int64_t maximum);
    // The file at its own path is still the reviewed one, byte for byte.
    [[nodiscard]] DesktopToolsResult<void> verifySource() const;
    [[nodiscard]] static std::string digest(std::string_view data);
};

// A reviewed file moved by an exclusive rename into a private stage beside it: its path
// no longer grants anything, its bytes can still be put back. Releasing it removes the
// stage only when the stage verifies and is empty.
class DesktopHelperCapturedFile {
public:
    static constexpr std::string_view stagePrefix = ".quarnvel-desktop-remove-";

    // Takes the entry over: a helper's bytes are not copied.
    [[nodiscard]] static DesktopToolsResult<std::unique_ptr<DesktopHelperCapturedFile>> capture(
        DesktopHelperRemovalEntry entry);
    ~DesktopHelperCapturedFile();
    DesktopHelperCapturedFile(const DesktopHelperCapturedFile &) = delete;
    DesktopHelperCapturedFile &operator=(const DesktopHelperCapturedFile &) = delete;

    [[nodiscard]] DesktopToolsResult<void> verifyStage() const;
    // The stage, the captured bytes and identity (but the change time), and a free source path.
    [[nodiscard]] DesktopToolsResult<void> verify() const;

    [[nodiscard]] const DesktopHelperRemovalEntry &entry() const { return m_entry; }
    [[nodiscard]] const std::string &url() const { return m_url; }
    [[nodiscard]] int directory() const { return m_directory.get(); }
    [[nodiscard]] bool captured() const { return m_captured; }
    void setCaptured(bool captured) { m_captured = captured; }

private:
    DesktopHelperCapturedFile(
        DesktopHelperRemovalEntry entry, std::string stageName, UniqueFd directory, FolderIdentity identity);

    DesktopHelperRemovalEntry m_entry;
    std::string m_stageName;
    UniqueFd m_directory;
    FolderIdentity m_identity;
    std::string m_url;
    bool m_captured = false;
};

} // namespace quarnvel
