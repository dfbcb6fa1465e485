/*
 * Makes a fresh folder under TMPDIR, or under /tmp when that is unset or empty, and removes it
 * when the object goes. The other methods resolve their relative path against it, so a fixture's
 * files live and die with the object.
 */
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quarnvel-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = fs::canonical(pattern).string();
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    // Folders a test made read-only must become writable again before removal.
    for (auto it = fs::recursive_directory_iterator(m_path, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // chmod follows links, so a link to a folder is left alone; a real folder is opened up
        // before the iterator steps into it.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(m_path.c_str(), 0700);
    fs::remove_all(m_path, ignored);
}

void TemporaryFolder::makeFolder(const std::string &relative, unsigned mode) const
{
    const fs::path path = fs::path(m_path) / relative;
    // The mode is set after creation because the umask would cut it, and it goes to the last
    // folder alone.
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
}

void TemporaryFolder::writeFile(const std::string &relative, const std::string &contents, unsigned mode) const
{
    const fs::path path = fs::path(m_path) / relative;
    fs::create_directories(path.parent_path());
    // The unnamed stream closes at the end of this statement, so the contents are written before a
    // read-only mode applies.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    ::chmod(path.c_str(), mode);
}

std::string TemporaryFolder::readFile(const std::string &relative) const
{
    std::ifstream in(fs::path(m_path) / relative, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened gives an empty string, just as an empty file does.
    out << in.rdbuf();
    return out.str();
}

void TemporaryFolder::makeSymlink(const std::string &target, const std::string &relative) const
{
    const fs::path path = fs::path(m_path) / relative;
    fs::create_directories(path.parent_path());
    fs::create_symlink(target, path);
}

} // namespace quarnvel::test
