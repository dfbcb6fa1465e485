#include "app/ShortcutKeys.h"

#include <qnamespace.h>

namespace quarnvel {

namespace {

struct Key {
    std::uint32_t code;
    int qtKey; // 0: a keypad key, which Qt reports as the main key with a keypad flag
    std::uint32_t keysym;
};

const Key keys[] = {
    {0, Qt::Key_A, 0x61},
    {1, Qt::Key_S, 0x73},
    {2, Qt::Key_D, 0x64},
    {3, Qt::Key_F, 0x66},
    {4, Qt::Key_H, 0x68},
    {5, Qt::Key_G, 0x67},
    {6, Qt::Key_Z, 0x7a},
    {7, Qt::Key_X, 0x78},
    {8, Qt::Key_C, 0x63},
    {9, Qt::Key_V, 0x76},
    {11, Qt::Key_B, 0x62},
    {12, Qt::Key_Q, 0x71},
    {13, Qt::Key_W, 0x77},
    {14, Qt::Key_E, 0x65},
    {15, Qt::Key_R, 0x72},
    {16, Qt::Key_Y, 0x79},
    {17, Qt::Key_T, 0x74},
    {18, Qt::Key_1, 0x31},
    {19, Qt::Key_2, 0x32},
    {20, Qt::Key_3, 0x33},
    {21, Qt::Key_4, 0x34},
    {22, Qt::Key_6, 0x36},
    {23, Qt::Key_5, 0x35},
    {24, Qt::Key_Equal, 0x3d},
    {25, Qt::Key_9, 0x39},
    {26, Qt::Key_7, 0x37},
    {27, Qt::Key_Minus, 0x2d},
    {28, Qt::Key_8, 0x38},
    {29, Qt::Key_0, 0x30},
    {30, Qt::Key_BracketRight, 0x5d},
    {31, Qt::Key_O, 0x6f},
    {32, Qt::Key_U, 0x75},
    {33, Qt::Key_BracketLeft, 0x5b},
    {34, Qt::Key_I, 0x69},
    {35, Qt::Key_P, 0x70},
    {36, Qt::Key_Return, 0xff0d},
    {37, Qt::Key_L, 0x6c},
    {38, Qt::Key_J, 0x6a},
    {39, Qt::Key_Apostrophe, 0x27},
    {40, Qt::Key_K, 0x6b},
    {41, Qt::Key_Semicolon, 0x3b},
    {42, Qt::Key_Backslash, 0x5c},
    {43, Qt::Key_Comma, 0x2c},
    {44, Qt::Key_Slash, 0x2f},
    {45, Qt::Key_N, 0x6e},
    {46, Qt::Key_M, 0x6d},
    {47, Qt::Key_Period, 0x2e},
    {48, Qt::Key_Tab, 0xff09},
    {49, Qt::Key_Space, 0x20},
    {50, Qt::Key_QuoteLeft, 0x60},
    {51, Qt::Key_Backspace, 0xff08},
    {53, Qt::Key_Escape, 0xff1b},
    {64, Qt::Key_F17, 0xffce},
    {65, 0, 0xffae},
    {67, 0, 0xffaa},
    {69, 0, 0xffab},
    {75, 0, 0xffaf},
    {76, Qt::Key_Enter, 0xff8d},
    {78, 0, 0xffad},
    {79, Qt::Key_F18, 0xffcf},
    {80, Qt::Key_F19, 0xffd0},
    {81, 0, 0xffbd},
    {82, 0, 0xffb0},
    {83, 0, 0xffb1},
    {84, 0, 0xffb2},
    {85, 0, 0xffb3},
    {86, 0, 0xffb4},
    {87, 0, 0xffb5},
    {88, 0, 0xffb6},
    {89, 0, 0xffb7},
    {90, Qt::Key_F20, 0xffd1},
    {91, 0, 0xffb8},
    {92, 0, 0xffb9},
    {96, Qt::Key_F5, 0xffc2},
    {97, Qt::Key_F6, 0xffc3},
    {98, Qt::Key_F7, 0xffc4},
    {99, Qt::Key_F3, 0xffc0},
    {100, Qt::Key_F8, 0xffc5},
    {101, Qt::Key_F9, 0xffc6},
    {103, Qt::Key_F11, 0xffc8},
    {105, Qt::Key_F13, 0xffca},
    {106, Qt::Key_F16, 0xffcd},
    {107, Qt::Key_F14, 0xffcb},
    {109, Qt::Key_F10, 0xffc7},
    {111, Qt::Key_F12, 0xffc9},
    {113, Qt::Key_F15, 0xffcc},
    {114, Qt::Key_Help, 0xff6a},
    {115, Qt::Key_Home, 0xff50},
    {116, Qt::Key_PageUp, 0xff55},
    {117, Qt::Key_Delete, 0xffff},
    {118, Qt::Key_F4, 0xffc1},
    {119, Qt::Key_End, 0xff57},
    {120, Qt::Key_F2, 0xffbf},
    {121, Qt::Key_PageDown, 0xff56},
    {122, Qt::Key_F1, 0xffbe},
    {123, Qt::Key_Left, 0xff51},
    {124, Qt::Key_Right, 0xff53},
    {125, Qt::Key_Down, 0xff54},
    {126, Qt::Key_Up, 0xff52},
};

} // namespace

std::optional<std::uint32_t> ShortcutKeys::keyCode(int qtKey)
{
    for (const Key &key : keys) {
        if (key.qtKey != 0 && key.qtKey == qtKey)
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
    if ((keysym >= '0' && keysym <= '9') || (keysym >= 'a' && keysym <= 'z'))
        return std::string(1, static_cast<char>(keysym));
    if (keysym >= 0xffbe && keysym <= 0xffd1)
        return "F" + std::to_string(keysym - 0xffbe + 1);
    if (keysym >= 0xffb0 && keysym <= 0xffb9)
        return "KP_" + std::to_string(keysym - 0xffb0);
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
