#pragma once

#include <string>
#include <vector>

namespace quarnvel::test {

// File names at the edge of what a Trash can list under the name itself: 245 bytes leave
// room for ".trashinfo" in a 255-byte folder entry, longer ones do not. The multibyte ones
// are of 3-byte characters, so cutting them to fit may split a character.
struct LongName {
    const char *label;
    std::string name;
};

inline std::string repeated(const std::string &piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

inline std::vector<LongName> longNames()
{
    const std::string cjk = "\xe6\xbc\xa2"; // 漢
    return {
        {"245 ASCII bytes", repeated("a", 241) + ".txt"},
        {"246 ASCII bytes", repeated("b", 242) + ".txt"},
        {"250 ASCII bytes", repeated("c", 246) + ".txt"},
        {"255 ASCII bytes", repeated("d", 251) + ".txt"},
        {"245 bytes, 81 CJK characters", repeated(cjk, 81) + "ab"},
        {"246 bytes, 82 CJK characters", repeated(cjk, 82)},
        {"250 bytes, 83 CJK characters", "e" + repeated(cjk, 83)},
        {"255 bytes, 85 CJK characters", repeated(cjk, 85)},
    };
}

// A name as long as name, ending in ending (".app", ".plist"): the characters the ending takes
// the place of go whole, and ASCII letters make up the bytes.
inline LongName endingIn(const LongName &name, const std::string &ending)
{
    const std::size_t stemBytes = name.name.size() - ending.size();
    std::string stem;
    for (std::size_t at = 0; at < name.name.size();) {
        const std::size_t width = (static_cast<unsigned char>(name.name[at]) & 0x80) != 0 ? 3 : 1;
        if (stem.size() + width > stemBytes)
            break;
        stem += name.name.substr(at, width);
        at += width;
    }
    stem.append(stemBytes - stem.size(), 'x');
    return {name.label, stem + ending};
}

} // namespace quarnvel::test
