#pragma once

#include <string>

namespace quarnvel::test {

// A private folder under the build's temporary area, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    [[nodiscard]] const std::string &path() const { return m_path; }
    [[nodiscard]] std::string operator/(const std::string &relative) const { return m_path + "/" + relative; }

    // Fixture helpers: create parents as needed.
    void makeFolder(const std::string &relative, unsigned mode = 0755) const;
    void writeFile(const std::string &relative, const std::string &contents, unsigned mode = 0644) const;
    [[nodiscard]] std::string readFile(const std::string &relative) const;
    void makeSymlink(const std::string &target, const std::string &relative) const;

private:
    std::string m_path;
};

} // namespace quarnvel::test
