#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace quarnvel {

// A table of an enumeration's cases and their stored texts, in declaration order.
template <typename E, std::size_t N> using EnumNames = std::array<std::pair<E, std::string_view>, N>;

template <typename E, std::size_t N> std::string_view nameOf(const EnumNames<E, N> &names, E value)
{
    for (const auto &[candidate, name] : names) {
        if (candidate == value)
            return name;
    }
    return {};
}

// Texts compare exactly; an unknown one gives nothing.
template <typename E, std::size_t N> std::optional<E> valueOf(const EnumNames<E, N> &names, std::string_view text)
{
    for (const auto &[value, name] : names) {
        if (name == text)
            return value;
    }
    return std::nullopt;
}

template <typename E, std::size_t N> constexpr std::array<E, N> casesOf(const EnumNames<E, N> &names)
{
    std::array<E, N> cases {};
    for (std::size_t i = 0; i < N; ++i)
        cases[i] = names[i].first;
    return cases;
}

} // namespace quarnvel
