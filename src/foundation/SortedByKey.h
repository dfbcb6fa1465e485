#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarnvel {

// items in the order of their keys, each key made once rather than at every comparison;
// items with equal keys keep their order.
template <typename T, typename KeyOf, typename Order = std::ranges::less>
[[nodiscard]] std::vector<T> sortedByKey(std::vector<T> items, KeyOf keyOf, Order order = {})
{
    using Keyed = std::pair<std::invoke_result_t<KeyOf &, const T &>, std::size_t>;
    std::vector<Keyed> keyed;
    keyed.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        keyed.emplace_back(keyOf(items[i]), i);
    std::ranges::stable_sort(keyed, order, &Keyed::first);
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const Keyed &entry : keyed)
        sorted.push_back(std::move(items[entry.second]));
    return sorted;
}

} // namespace quarnvel
