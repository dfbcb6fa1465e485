#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel::test {

// The source of this program, for the tests that audit it.
struct SourceFile {
    std::string relative; // from the tree's root: "src/…"
    std::string text;
};

// Every C++ file (.cpp, .h) below root/src.
[[nodiscard]] std::vector<SourceFile> sourceFiles(const std::filesystem::path &root);

// A string or character literal of C++ source as the compiler reads it: its prefix (u8, u,
// U, L, R) taken off, escapes decoded to UTF-8, and string literals that stand next to each
// other joined into one, so a text split over lines is read whole.
struct SourceLiteral {
    int line = 0; // of its first piece
    std::string text;
};

struct SourceScan {
    std::vector<SourceLiteral> literals;
    std::string code; // the source with comments and literals blanked, lines kept
};

// Include lines are names of files, not texts, and are left out.
[[nodiscard]] SourceScan scanSource(std::string_view source);

} // namespace quarnvel::test
