/*
 * Checks and orders Debian version strings without converting a number. split cuts a version into
 * epoch, upstream and revision, and refuses a malformed one; valid asks no more than whether that
 * worked. compare splits both versions and goes through the parts in that order, and the first
 * part that differs decides.
 */
#include "apps/updates/check/AppsDebianVersion.h"

#include "apps/updates/check/AppsUpdateASCII.h"

#include <algorithm>
#include <cstddef>

namespace quarnvel {

namespace {

constexpr std::size_t longestVersion = 256;

// Views into the caller's text, which must outlive them. A missing epoch or revision stays empty
// and compares equal to "0", so "1.0" and "0:1.0-0" are the same version.
struct Parts {
    std::string_view epoch;
    std::string_view upstream;
    std::string_view revision;
};

bool allowed(std::string_view part, std::string_view extra)
{
    return std::ranges::all_of(part, [extra](char c) {
        return isASCIIDigit(c) || isASCIILetter(c) || c == '.' || c == '+' || c == '~' || extra.find(c) != std::string_view::npos;
    });
}

std::optional<Parts> split(std::string_view version)
{
    if (version.empty() || version.size() > longestVersion)
        return std::nullopt;
    Parts parts;
    std::string_view rest = version;
    // The epoch ends at the first colon and the revision starts after the last hyphen:
    // "1:2.0-rc1-3" becomes "1", "2.0-rc1" and "3".
    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        parts.epoch = rest.substr(0, colon);
        rest.remove_prefix(colon + 1);
        if (parts.epoch.empty() || !std::ranges::all_of(parts.epoch, isASCIIDigit))
            return std::nullopt;
    }
    if (const auto dash = rest.rfind('-'); dash != std::string_view::npos) {
        // "1.0-" has an empty revision, which dpkg refuses too.
        parts.revision = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
        if (parts.revision.empty() || !allowed(parts.revision, ""))
            return std::nullopt;
    }
    parts.upstream = rest;
    // Hyphens belong to the upstream part only when a revision follows, colons only after an epoch.
    const std::string_view extra = parts.epoch.empty() ? std::string_view("-") : std::string_view("-:");
    if (parts.upstream.empty() || !isASCIIDigit(parts.upstream.front()) || !allowed(parts.upstream, extra))
        return std::nullopt;
    return parts;
}

// A tilde sorts before everything, even the end; letters before every other character.
int order(char c)
{
    if (c == '~')
        return -1;
    if (isASCIIDigit(c))
        return 0;
    if (isASCIILetter(c))
        return c;
    // The offset lifts other characters above the letters: "+" gives 43 + 256 = 299, while "z"
    // gives 122.
    return c + 256;
}

std::string_view::size_type leadingZeros(std::string_view digits)
{
    // The search finds nothing in an empty or all-zero run; the minimum then gives the whole
    // length, so "000" is stripped to nothing and equals an empty run.
    return std::min(digits.find_first_not_of('0'), digits.size());
}

// Digit runs compare by value without converting, so any length compares correctly.
int compareNumbers(std::string_view a, std::string_view b)
{
    a.remove_prefix(leadingZeros(a));
    b.remove_prefix(leadingZeros(b));
    // Without leading zeros the longer run is the larger number: "0010" against "9" compares "10"
    // with "9", and two digits beat one.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int compared = a.compare(b);
    return compared < 0 ? -1 : (compared > 0 ? 1 : 0);
}

// Takes turns between a run of other characters and a run of digits until both sides are used up.
// For "1.0~rc1" against "1.0", the parts "1", "." and "0" are equal; then the tilde's -1 meets the
// end's 0, so the first sorts before the second.
int comparePart(std::string_view a, std::string_view b)
{
    while (!a.empty() || !b.empty()) {
        while ((!a.empty() && !isASCIIDigit(a.front())) || (!b.empty() && !isASCIIDigit(b.front()))) {
            const int left = a.empty() ? 0 : order(a.front());
            const int right = b.empty() ? 0 : order(b.front());
            if (left != right)
                return left < right ? -1 : 1;
            // Reached when both sides start with the same character: one that is no digit has an
            // order other than 0, so it cannot tie with a digit or the end.
            a.remove_prefix(a.empty() ? 0 : 1);
            b.remove_prefix(b.empty() ? 0 : 1);
        }
        const auto aDigits = std::min(a.find_first_not_of("0123456789"), a.size());
        const auto bDigits = std::min(b.find_first_not_of("0123456789"), b.size());
        if (const int numbers = compareNumbers(a.substr(0, aDigits), b.substr(0, bDigits)); numbers != 0)
            return numbers;
        a.remove_prefix(aDigits);
        b.remove_prefix(bDigits);
    }
    return 0;
}

} // namespace

bool AppsDebianVersion::valid(std::string_view version)
{
    return split(version).has_value();
}

std::optional<int> AppsDebianVersion::compare(std::string_view a, std::string_view b)
{
    const auto left = split(a);
    const auto right = split(b);
    if (!left || !right)
        return std::nullopt;
    if (const int epoch = compareNumbers(left->epoch, right->epoch); epoch != 0)
        return epoch;
    if (const int upstream = comparePart(left->upstream, right->upstream); upstream != 0)
        return upstream;
    return comparePart(left->revision, right->revision);
}

} // namespace quarnvel
