#pragma once

namespace quarnvel {

// Version and name rules of outside tools are written in ASCII, never in the locale's classes.
[[nodiscard]] constexpr bool isASCIIDigit(char c)
{
    return c >= '0' && c <= '9';
}

[[nodiscard]] constexpr bool isASCIILetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace quarnvel
