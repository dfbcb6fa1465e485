#pragma once

#include <string>

namespace quarnvel {

// A path cut at its last "/", as rows and messages show a file: its name, and the folder it
// stands in. Text without a "/" is all name and no folder; a top-level entry's folder is "/".
[[nodiscard]] std::string nameAfterLastSlash(const std::string &path);
[[nodiscard]] std::string folderBeforeLastSlash(const std::string &path);

} // namespace quarnvel
