/*
 * Translates shortcut keys between the stored code, Qt's key, the X key symbol and the X11 key
 * code, through one constant table. A pressed key comes in through keyCode or keyCodeOfX11 and
 * becomes a stored code; keysym turns that code into a symbol, and keysymName spells the symbol.
 * The table lookups take the first matching row and give an empty result for a key without one,
 * which callers must handle. Nothing here changes at run time, so the calls need no order.
 */
#include "app/ShortcutKeys.h"

#include <qnamespace.h>

namespace quarnvel {

namespace {

// One key in its four numberings. The code must stay unique, because keysym stops at the first row
// that carries it.
struct Key {
    std::uint32_t code;
    int qtKey; // 0: a keypad key, which Qt reports as the main key with a keypad flag
    std::uint32_t keysym;
    std::uint32_t x11Code; // the physical key: the Linux input code plus 8
};

// The A row shows the pattern: code 0, symbol 0x61 for 'a', and key code 38, which is Linux input
// code 30 plus 8. Letters carry their lower-case symbol, the form that keysymName accepts.
const Key keys[] = {
    {0, Qt::Key_A, 0x61, 38},
    {1, Qt::Key_S, 0x73, 39},
    {2, Qt::Key_D, 0x64, 40},
    {3, Qt::Key_F, 0x66, 41},
    {4, Qt::Key_H, 0x68, 43},
    {5, Qt::Key_G, 0x67, 42},
    {6, Qt::Key_Z, 0x7a, 52},
    {7, Qt::Key_X, 0x78, 53},
    {8, Qt::Key_C, 0x63, 54},
    {9, Qt::Key_V, 0x76, 55},
    {11, Qt::Key_B, 0x62, 56},
    {12, Qt::Key_Q, 0x71, 24},
    {13, Qt::Key_W, 0x77, 25},
    {14, Qt::Key_E, 0x65, 26},
    {15, Qt::Key_R, 0x72, 27},
    {16, Qt::Key_Y, 0x79, 29},
    {17, Qt::Key_T, 0x74, 28},
    {18, Qt::Key_1, 0x31, 10},
    {19, Qt::Key_2, 0x32, 11},
    {20, Qt::Key_3, 0x33, 12},
    {21, Qt::Key_4, 0x34, 13},
    {22, Qt::Key_6, 0x36, 15},
    {23, Qt::Key_5, 0x35, 14},
    {24, Qt::Key_Equal, 0x3d, 21},
    {25, Qt::Key_9, 0x39, 18},
    {26, Qt::Key_7, 0x37, 16},
    {27, Qt::Key_Minus, 0x2d, 20},
    {28, Qt::Key_8, 0x38, 17},
    {29, Qt::Key_0, 0x30, 19},
    {30, Qt::Key_BracketRight, 0x5d, 35},
    {31, Qt::Key_O, 0x6f, 32},
    {32, Qt::Key_U, 0x75, 30},
    {33, Qt::Key_BracketLeft, 0x5b, 34},
    {34, Qt::Key_I, 0x69, 31},
    {35, Qt::Key_P, 0x70, 33},
    {36, Qt::Key_Return, 0xff0d, 36},
    {37, Qt::Key_L, 0x6c, 46},
    {38, Qt::Key_J, 0x6a, 44},
    {39, Qt::Key_Apostrophe, 0x27, 48},
    {40, Qt::Key_K, 0x6b, 45},
    {41, Qt::Key_Semicolon, 0x3b, 47},
    {42, Qt::Key_Backslash, 0x5c, 51},
    {43, Qt::Key_Comma, 0x2c, 59},
    {44, Qt::Key_Slash, 0x2f, 61},
    {45, Qt::Key_N, 0x6e, 57},
    {46, Qt::Key_M, 0x6d, 58},
    {47, Qt::Key_Period, 0x2e, 60},
    {48, Qt::Key_Tab, 0xff09, 23},
    {49, Qt::Key_Space, 0x20, 65},
    {50, Qt::Key_QuoteLeft, 0x60, 49},
    {51, Qt::Key_Backspace, 0xff08, 22},
    {53, Qt::Key_Escape, 0xff1b, 9},
    {64, Qt::Key_F17, 0xffce, 195},
    {65, 0, 0xffae, 91},
    {67, 0, 0xffaa, 63},
    {69, 0, 0xffab, 86},
    {75, 0, 0xffaf, 106},
    {76, Qt::Key_Enter, 0xff8d, 104},
    {78, 0, 0xffad, 82},
    {79, Qt::Key_F18, 0xffcf, 196},
    {80, Qt::Key_F19, 0xffd0, 197},
    {81, 0, 0xffbd, 125},
    {82, 0, 0xffb0, 90},
    {83, 0, 0xffb1, 87},
    {84, 0, 0xffb2, 88},
    {85, 0, 0xffb3, 89},
    {86, 0, 0xffb4, 83},
    {87, 0, 0xffb5, 84},
    {88, 0, 0xffb6, 85},
    {89, 0, 0xffb7, 79},
    {90, Qt::Key_F20, 0xffd1, 198},
    {91, 0, 0xffb8, 80},
    {92, 0, 0xffb9, 81},
    {96, Qt::Key_F5, 0xffc2, 71},
    {97, Qt::Key_F6, 0xffc3, 72},
    {98, Qt::Key_F7, 0xffc4, 73},
    {99, Qt::Key_F3, 0xffc0, 69},
    {100, Qt::Key_F8, 0xffc5, 74},
    {101, Qt::Key_F9, 0xffc6, 75},
    {103, Qt::Key_F11, 0xffc8, 95},
    {105, Qt::Key_F13, 0xffca, 191},
    {106, Qt::Key_F16, 0xffcd, 194},
    {107, Qt::Key_F14, 0xffcb, 192},
    {109, Qt::Key_F10, 0xffc7, 76},
    {111, Qt::Key_F12, 0xffc9, 96},
    {113, Qt::Key_F15, 0xffcc, 193},
    {114, Qt::Key_Help, 0xff6a, 146},
    {115, Qt::Key_Home, 0xff50, 110},
    {116, Qt::Key_PageUp, 0xff55, 112},
    {117, Qt::Key_Delete, 0xffff, 119},
    {118, Qt::Key_F4, 0xffc1, 70},
    {119, Qt::Key_End, 0xff57, 115},
    {120, Qt::Key_F2, 0xffbf, 68},
    {121, Qt::Key_PageDown, 0xff56, 117},
    {122, Qt::Key_F1, 0xffbe, 67},
    {123, Qt::Key_Left, 0xff51, 113},
    {124, Qt::Key_Right, 0xff53, 114},
    {125, Qt::Key_Down, 0xff54, 116},
    {126, Qt::Key_Up, 0xff52, 111},
};

} // namespace

std::optional<std::uint32_t> ShortcutKeys::keyCode(int qtKey)
{
    for (const Key &key : keys) {
        // Without the test for 0, a qtKey of 0 would match the first keypad row and give 65. A
        // keypad 1 arrives as Qt::Key_1 and gives 18, the main key's code.
        if (key.qtKey != 0 && key.qtKey == qtKey)
            return key.code;
    }
    // Empty rather than 0, since 0 is the code of A.
    return std::nullopt;
}

std::optional<std::uint32_t> ShortcutKeys::keyCodeOfX11(std::uint32_t x11Code)
{
    // Keypad keys keep their own codes here: key code 87 gives 83, while the main 1, key code 10,
    // gives 18.
    for (const Key &key : keys) {
        if (key.x11Code == x11Code)
            return key.code;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> ShortcutKeys::keysym(std::uint32_t keyCode)
{
    for (const Key &key : keys) {
        if (key.code == keyCode)
            return key.keysym;
    }
    return std::nullopt;
}

std::optional<std::string> ShortcutKeys::keysymName(std::uint32_t keysym)
{
    // These symbols equal their ASCII codes, so the character is the name. An upper-case letter
    // such as 0x41 matches nothing below and ends as an empty result.
    if ((keysym >= '0' && keysym <= '9') || (keysym >= 'a' && keysym <= 'z'))
        return std::string(1, static_cast<char>(keysym));
    // The function keys are consecutive: 0xffc2 is 4 past 0xffbe, so it gives F5.
    if (keysym >= 0xffbe && keysym <= 0xffd1)
        return "F" + std::to_string(keysym - 0xffbe + 1);
    if (keysym >= 0xffb0 && keysym <= 0xffb9)
        return "KP_" + std::to_string(keysym - 0xffb0);
    // The symbols outside the ranges above. A key table row with a new symbol needs an entry here
    // too, or it has no name.
    static const std::pair<std::uint32_t, const char *> names[] = {
        {0x20, "space"}, {0x27, "apostrophe"}, {0x2c, "comma"}, {0x2d, "minus"}, {0x2e, "period"},
        {0x2f, "slash"}, {0x3b, "semicolon"}, {0x3d, "equal"}, {0x5b, "bracketleft"}, {0x5c, "backslash"},
        {0x5d, "bracketright"}, {0x60, "grave"}, {0xff08, "BackSpace"}, {0xff09, "Tab"}, {0xff0d, "Return"},
        {0xff1b, "Escape"}, {0xff50, "Home"}, {0xff51, "Left"}, {0xff52, "Up"}, {0xff53, "Right"},
        {0xff54, "Down"}, {0xff55, "Prior"}, {0xff56, "Next"}, {0xff57, "End"}, {0xff6a, "Help"},
        {0xff8d, "KP_Enter"}, {0xffaa, "KP_Multiply"}, {0xffab, "KP_Add"}, {0xffad, "KP_Subtract"},
        {0xffae, "KP_Decimal"}, {0xffaf, "KP_Divide"}, {0xffbd, "KP_Equal"}, {0xffff, "Delete"},
    };
    for (const auto &[symbol, name] : names) {
        if (symbol == keysym)
            return name;
    }
    return std::nullopt;
}

} // namespace quarnvel
