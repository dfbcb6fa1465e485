/*
 * Gives tests a folder chain of any depth by moving one level at a time from an open descriptor.
 * The constructor goes down while creating; the destructor goes down again, then climbs back
 * through "..", emptying and removing each level on the way. The previous level is closed at each
 * step, so the depth doesn't use up descriptors.
 */
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {

// A chain of nested folders "d/d/…" below a folder, made and removed through descriptors,
// since its paths are far longer than any path the system accepts.
class DeepTree {
public:
    // each: called with every new folder's descriptor and its level (1 is the topmost).
    DeepTree(std::string parent, std::size_t levels, const std::function<void(int, std::size_t)> &each = {})
        : m_parent(std::move(parent))
        , m_levels(levels)
    {
        int fd = ::open(m_parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (std::size_t level = 1; fd >= 0 && level <= levels; ++level) {
            EXPECT_EQ(::mkdirat(fd, "d", 0700), 0) << level;
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
        // depth counts the levels really entered, so a chain that ended early is climbed by just
        // that many steps.
        for (; fd >= 0 && depth < m_levels; ++depth) {
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0)
                break;
            ::close(fd);
            fd = next;
        }
        for (; fd >= 0 && depth > 0; --depth) {
            // Files must go first, because a folder that still holds something can't be removed
            // from above.
            removeFiles(fd);
            const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = up;
            if (fd >= 0)
                (void)::unlinkat(fd, "d", AT_REMOVEDIR);
        }
        ::close(fd);
    }

    DeepTree(const DeepTree &) = delete;
    DeepTree &operator=(const DeepTree &) = delete;

    // Open descriptors of this process.
    [[nodiscard]] static std::size_t openDescriptors()
    {
        // The iterator's own descriptor is counted as well, so compare two results rather than
        // trusting one number.
        std::size_t count = 0;
        for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
            ++count;
        return count;
    }

private:
    static void removeFiles(int fd)
    {
        // closedir also closes the descriptor given to fdopendir. The duplicate is spent on that,
        // and fd stays open for the climb.
        DIR *dir = ::fdopendir(::dup(fd));
        if (!dir)
            return;
        while (const dirent *entry = ::readdir(dir)) {
            if (entry->d_type != DT_DIR)
                (void)::unlinkat(fd, entry->d_name, 0);
        }
        ::closedir(dir);
    }

    std::string m_parent;
    std::size_t m_levels;
};

} // namespace quarnvel::test
