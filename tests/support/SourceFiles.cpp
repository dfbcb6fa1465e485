/*
 * Loads the program's sources and splits C++ text into its literals and the code around them,
 * without a full parser. scanSource walks the text once from front to back: it skips whitespace,
 * blanks comments and include lines, steps over identifiers and numbers, and hands ordinary
 * literals to decoded. Whatever is blanked becomes spaces of the same length, so offsets and line
 * numbers in the result match the source. Two flags carry context between tokens: whether a #
 * would start a directive, and whether the next string continues the last one.
 */
#include "support/SourceFiles.h"

#include "foundation/Utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <utility>

namespace quarnvel::test {

namespace {

bool isIdentifierCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Gives -1 for a character that is no hex digit, which ends the digit loop in decoded.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The text of a quoted literal whose opening quote is at at; at ends past its closing quote.
std::string decoded(std::string_view source, std::size_t &at)
{
    const char quote = source[at++];
    std::string text;
    while (at < source.size() && source[at] != quote && source[at] != '\n') {
        if (source[at] != '\\' || at + 1 >= source.size()) {
            text += source[at++];
            continue;
        }
        const char escape = source[at + 1];
        at += 2;
        // Pairs of an escape letter and the character it stands for: n is at index 0 and its
        // newline at 1. The test for an even index keeps a real control character after a
        // backslash from matching the second half of a pair.
        constexpr std::string_view simple = "n\nt\tr\ra\ab\bf\fv\v";
        if (const std::size_t found = simple.find(escape); found != std::string_view::npos && found % 2 == 0) {
            text += simple[found + 1];
        } else if (escape == 'x' || escape == 'u' || escape == 'U') {
            const std::size_t most = escape == 'x' ? source.size() : escape == 'u' ? 4 : 8;
            std::uint32_t point = 0;
            for (std::size_t digits = 0; digits < most && at < source.size() && hexValue(source[at]) >= 0; ++digits)
                point = point * 16 + static_cast<std::uint32_t>(hexValue(source[at++]));
            if (escape == 'x')
                text += static_cast<char>(point);
            else
                appendUtf8(text, point);
        } else if (escape >= '0' && escape <= '7') {
            // Octal takes at most three digits, the first already read: \101 is 1, then 8, then
            // 65, the letter A.
            std::uint32_t point = static_cast<std::uint32_t>(escape - '0');
            for (int digits = 1; digits < 3 && at < source.size() && source[at] >= '0' && source[at] <= '7'; ++digits)
                point = point * 8 + static_cast<std::uint32_t>(source[at++] - '0');
            text += static_cast<char>(point);
        } else {
            text += escape; // \\ \" \' \?
        }
    }
    ++at;
    return text;
}

bool isLiteralPrefix(std::string_view word)
{
    constexpr std::array prefixes {"u8", "u", "U", "L", "R", "u8R", "uR", "UR", "LR"};
    return std::ranges::find(prefixes, word) != prefixes.end();
}

} // namespace

// Files come in the directory iterator's order, which is unspecified. A missing src folder throws,
// and a file that cannot be opened gives an empty text.
std::vector<SourceFile> sourceFiles(const std::filesystem::path &root)
{
    std::vector<SourceFile> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root / "src")) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        std::ifstream file(entry.path());
        files.push_back({std::filesystem::relative(entry.path(), root).string(),
            std::string((std::istreambuf_iterator<char>(file)), {})});
    }
    return files;
}

SourceScan scanSource(std::string_view source)
{
    SourceScan scan {{}, std::string(source)};
    // Blanks the half-open range from, to; newlines survive so that the lines keep their numbers.
    const auto blank = [&scan](std::size_t from, std::size_t to) {
        std::replace_if(scan.code.begin() + static_cast<std::ptrdiff_t>(from),
            scan.code.begin() + static_cast<std::ptrdiff_t>(to), [](char c) { return c != '\n'; }, ' ');
    };
    int line = 1;
    std::size_t counted = 0;
    // Counts only the newlines since the previous call, which keeps the scan linear but requires
    // offsets that never go backwards.
    const auto lineAt = [source, &line, &counted](std::size_t at) {
        line += static_cast<int>(std::count(source.begin() + static_cast<std::ptrdiff_t>(counted),
            source.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        counted = at;
        return line;
    };
    bool lineStart = true;
    // Whitespace and comments leave it set, so pieces with a comment between them still join; a
    // comma or an identifier clears it.
    bool joins = false; // the last token was a string literal
    for (std::size_t at = 0; at < source.size();) {
        const char c = source[at];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            lineStart = lineStart || c == '\n';
            ++at;
            continue;
        }
        if (source.substr(at, 2) == "//" || source.substr(at, 2) == "/*") {
            const bool line = source[at + 1] == '/';
            // A line comment stops before its newline, which the whitespace branch then sees and
            // uses to set lineStart. A block comment takes in its two closing characters, and an
            // unclosed one runs to the end.
            const std::size_t end = std::min(source.find(line ? "\n" : "*/", at + 2), source.size());
            blank(at, line ? end : std::min(end + 2, source.size()));
            at = line ? end : std::min(end + 2, source.size());
            continue;
        }
        const bool wasLineStart = std::exchange(lineStart, false);
        if (c == '#' && wasLineStart) {
            std::size_t word = at + 1;
            while (word < source.size() && (source[word] == ' ' || source[word] == '\t'))
                ++word;
            // Other directives fall through and are scanned as ordinary code, so a string in a
            // #define is still collected.
            if (source.substr(word, 7) == "include") {
                const std::size_t end = std::min(source.find('\n', word), source.size());
                blank(at, end);
                at = end;
                continue;
            }
        }
        std::size_t quote = at;
        if (isIdentifierCharacter(c)) {
            // Runs across apostrophes at first: 1'000 is taken whole as a number, while u'x' is
            // cut back to u below and its quote starts a literal.
            while (quote < source.size() && (isIdentifierCharacter(source[quote]) || source[quote] == '\''))
                ++quote;
            // A number keeps its digit separators; an identifier ends before a quote.
            const std::size_t word = std::find(source.begin() + static_cast<std::ptrdiff_t>(at),
                                         source.begin() + static_cast<std::ptrdiff_t>(quote), '\'')
                - source.begin();
            const bool number = c >= '0' && c <= '9';
            if (!number)
                quote = word;
            const bool prefixed = !number && quote < source.size() && (source[quote] == '"' || source[quote] == '\'')
                && isLiteralPrefix(source.substr(at, quote - at));
            // A word that is no prefix is stepped over up to its quote: in case'a' the next round
            // starts at the quote and reads the character literal.
            if (!prefixed) {
                joins = false;
                at = quote;
                continue;
            }
        } else if (c != '"' && c != '\'') {
            joins = false;
            ++at;
            continue;
        }
        // quote is past at only when a prefix was found, so this looks at the prefix's last
        // letter.
        const bool raw = quote > at && source[quote - 1] == 'R';
        const int first = lineAt(at);
        std::string text;
        std::size_t end = quote;
        if (raw) {
            const std::size_t open = source.find('(', quote);
            // For R"sh(text)sh" the delimiter is sh, so the literal ends at )sh" and a plain quote
            // inside does not close it. Nothing in it is unescaped.
            const std::string closing = ")" + std::string(source.substr(quote + 1, open - quote - 1)) + "\"";
            const std::size_t close = std::min(source.find(closing, open), source.size());
            text = source.substr(open + 1, close - open - 1);
            end = std::min(close + closing.size(), source.size());
        } else {
            text = decoded(source, end);
        }
        blank(at, end);
        const bool string = source[quote] == '"';
        // A joined piece keeps the line of the first one. Character literals neither join nor get
        // joined to, since joins is set for strings alone.
        if (string && joins)
            scan.literals.back().text += text;
        else
            scan.literals.push_back({first, std::move(text)});
        joins = string;
        at = end;
    }
    return scan;
}

} // namespace quarnvel::test
