#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

namespace quarnvel {

// A table of an enumeration's cases and their stored text values, in declaration order.
template <typename E, std::size_t N> using EnumNames = std::array<std::pair<E, std::string_view>, N>;

template <typename E, std::size_t N> [[nodiscard]] constexpr std::string_view nameOf(const EnumNames<E, N> &names, E value)
{
    for (const auto &[candidate, name] : names) {
        if (candidate == value)
            return name;
    }
    return {};
}

// Exact and case-sensitive.
template <typename E, std::size_t N>
[[nodiscard]] constexpr std::optional<E> valueOf(const EnumNames<E, N> &names, std::string_view text)
{
    for (const auto &[value, name] : names) {
        if (name == text)
            return value;
    }
    return std::nullopt;
}

template <typename E, std::size_t N> [[nodiscard]] constexpr std::array<E, N> casesOf(const EnumNames<E, N> &names)
{
    std::array<E, N> cases {};
    for (std::size_t i = 0; i < N; ++i)
        cases[i] = names[i].first;
    return cases;
}

// An enumeration stored by its text values lists them once, beside its declaration, in the
// member `names` of its specialisation; toString and fromString below are its lookups.
template <typename E> struct StoredNames;

template <typename E>
concept StoredEnum = requires { StoredNames<E>::names; };

template <StoredEnum E> [[nodiscard]] constexpr std::string_view toString(E value)
{
    return nameOf(StoredNames<E>::names, value);
}

// fromString<AppsSource>("setapp") and so on: exact and case-sensitive; an unknown text gives
// nothing, and the reader chooses its fallback.
template <StoredEnum E> [[nodiscard]] constexpr std::optional<E> fromString(std::string_view text)
{
    return valueOf(StoredNames<E>::names, text);
}

// Every case, in declaration order.
template <StoredEnum E> inline constexpr auto allCases = casesOf(StoredNames<E>::names);

// For an enumeration named by a toString() switch: the case among cases whose name is
// exactly text; nothing for any other text.
template <typename Cases>
[[nodiscard]] constexpr auto caseNamed(const Cases &cases, std::string_view text)
    -> std::optional<std::iter_value_t<decltype(std::begin(cases))>>
{
    for (const auto value : cases) {
        if (toString(value) == text)
            return value;
    }
    return std::nullopt;
}

template <typename E>
[[nodiscard]] constexpr std::optional<E> caseNamed(std::initializer_list<E> cases, std::string_view text)
{
    return caseNamed<std::initializer_list<E>>(cases, text);
}

} // namespace quarnvel
