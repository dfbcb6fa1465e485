#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {

// A chain of nested folders "d/d/…" (or of another name) below a folder, made and removed
// through descriptors, since its paths are far longer than any path the system accepts. Other
// folders a level holds beside the chain are removed with the files in them.
class DeepTree {
public:
    // each: called with every new folder's descriptor and its level (1 is the topmost).
    DeepTree(std::string parent, std::size_t levels, const std::function<void(int, std::size_t)> &each = {},
        std::string name = "d")
        : m_parent(std::move(parent))
        , m_levels(levels)
        , m_name(std::move(name))
    {
        int fd = ::open(m_parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (std::size_t level = 1; fd >= 0 && level <= levels; ++level) {
            EXPECT_EQ(::mkdirat(fd, m_name.c_str(), 0700), 0) << level;
            const int next = ::openat(fd, m_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(fd);
            fd = next;
            if (fd >= 0 && each)
                each(fd, level);
        }
        EXPECT_GE(fd, 0);
        ::close(fd);
    }

    ~DeepTree()
    {
        int fd = ::open(m_parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::size_t depth = 0;
        for (; fd >= 0 && depth < m_levels; ++depth) {
            const int next = ::openat(fd, m_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0)
                break;
            ::close(fd);
            fd = next;
        }
        for (; fd >= 0 && depth > 0; --depth) {
            removeEntries(fd, true);
            const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = up;
            if (fd >= 0)
                (void)::unlinkat(fd, m_name.c_str(), AT_REMOVEDIR);
        }
        ::close(fd);
    }

    DeepTree(const DeepTree &) = delete;
    DeepTree &operator=(const DeepTree &) = delete;

    // A file in the folder fd.
    static void file(int fd, const char *name, std::string_view content)
    {
        const int written = ::openat(fd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_EQ(::write(written, content.data(), content.size()), static_cast<ssize_t>(content.size())) << name;
        ::close(written);
    }

    // A folder holding one file, in the folder fd.
    static void folderWithFile(int fd, const char *folder, const char *name, std::string_view content)
    {
        EXPECT_EQ(::mkdirat(fd, folder, 0700), 0) << folder;
        const int inside = ::openat(fd, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        file(inside, name, content);
        ::close(inside);
    }

    // The contents of the file name in the folder at the given level below parent (the chain's
    // "d" levels), read through descriptors; none when it is not there.
    [[nodiscard]] static std::optional<std::string> readFile(
        const std::string &parent, std::size_t level, const std::string &name)
    {
        int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (std::size_t at = 0; fd >= 0 && at < level; ++at) {
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        const int file = fd >= 0 ? ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
        ::close(fd);
        if (file < 0)
            return std::nullopt;
        std::string contents;
        char buffer[4096];
        for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;)
            contents.append(buffer, static_cast<std::size_t>(n));
        ::close(file);
        return contents;
    }

    // Open descriptors in the calling thread's table: the process's, unless the thread has a
    // table of its own.
    [[nodiscard]] static std::size_t openDescriptors()
    {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/thread-self/fd"))
            ++count;
        return count;
    }

private:
    // Everything but the chain's next level; folders only one level down.
    void removeEntries(int fd, bool withFolders) const
    {
        DIR *dir = ::fdopendir(::dup(fd));
        if (!dir)
            return;
        while (const dirent *entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (entry->d_type != DT_DIR) {
                (void)::unlinkat(fd, entry->d_name, 0);
            } else if (withFolders && name != "." && name != ".." && name != m_name) {
                const int inside = ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                removeEntries(inside, false);
                ::close(inside);
                (void)::unlinkat(fd, entry->d_name, AT_REMOVEDIR);
            }
        }
        ::closedir(dir);
    }

    std::string m_parent;
    std::size_t m_levels;
    std::string m_name;
};

// The soft limit on open descriptors lowered to a number above those open now, for as long
// as it lives.
class LoweredOpenFileLimit {
public:
    explicit LoweredOpenFileLimit(std::size_t headroom)
    {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &m_saved), 0);
        struct rlimit lowered = m_saved;
        lowered.rlim_cur = DeepTree::openDescriptors() + headroom;
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~LoweredOpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }

    LoweredOpenFileLimit(const LoweredOpenFileLimit &) = delete;
    LoweredOpenFileLimit &operator=(const LoweredOpenFileLimit &) = delete;

private:
    struct rlimit m_saved { };
};

} // namespace quarnvel::test
