/*
 * Gives a fuzz run one temporary folder, made on first use, and writes whole files for it,
 * aborting when either step fails.
 */
#include "FuzzSupport.h"

#include <filesystem>
#include <fstream>

namespace quarnvel::fuzz {

const std::string &scratchFolder()
{
    static const struct Scratch {
        std::string path;
        Scratch()
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "quarnvel-fuzz.XXXXXX").string();
            // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer.
            require(::mkdtemp(pattern.data()) != nullptr);
            path = pattern;
        }
        ~Scratch()
        {
            // With an error_code, a failed removal is not thrown out of the destructor.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } scratch;
    return scratch.path;
}

void writeFile(const std::string &path, std::string_view contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    require(static_cast<bool>(out));
}

} // namespace quarnvel::fuzz
