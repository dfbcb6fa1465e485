/*
 * Writes the helper's identity policy as JSON, reads it back and checks its values. fromData()
 * looks only at presence, types and number ranges, while validate() judges whether the values are
 * acceptable, so bytes from outside need both calls in that order. Failures in either step carry
 * the same sentence.
 */
#include "clean/system/CleanSystemHelperPolicy.h"

#include "clean/system/CleanSystemSnapshot.h"
#include "privileged/HelperLayout.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace quarnvel {

namespace {

const char *const invalidSentence = "Administrator helper identity policy is invalid.";

bool isAsciiLetter(char c)
{
    // Fixed ASCII ranges do not depend on the locale, as std::isalpha would, and they leave out
    // every non-ASCII byte.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A letter or underscore, then letters, digits, underscores, dots and hyphens.
bool isUsername(std::string_view name)
{
    // The empty test must come first, as front() on an empty view is undefined. "ann-2" passes;
    // "2ann" and "-ann" fail on their first character.
    return !name.empty() && (isAsciiLetter(name.front()) || name.front() == '_')
        && std::ranges::all_of(name, [](char c) { return isAsciiLetter(c) || isDigit(c) || c == '_' || c == '.' || c == '-'; });
}

bool isLowerHexDigest(std::string_view text)
{
    // Upper-case digits are refused so that a digest has one spelling and plain string comparison
    // is enough.
    return text.size() == 64 && std::ranges::all_of(text, [](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); });
}

} // namespace

std::string CleanSystemHelperPolicy::data() const
{
    // installedFilesMatch() compares these bytes with the installed file, so a changed key or
    // format makes an existing installation count as different.
    const nlohmann::json object = {
        {"binarySHA256", binarySHA256},
        {"bundleIdentifier", bundleIdentifier},
        {"uid", uid},
        {"username", username},
        {"version", version},
    };
    // Only the validated ASCII values are ever written, so strict encoding cannot fail on them.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

CleanSystemResult<CleanSystemHelperPolicy> CleanSystemHelperPolicy::fromData(std::string_view bytes)
{
    const auto object = parseCleanSystemJson(bytes);
    if (!object || !object->is_object())
        return std::unexpected(CleanSystemError::refused(invalidSentence));
    // Gives null for a missing key or a non-string value. The pointer refers into object and is
    // valid only while that lives.
    const auto text = [&](const char *key) -> const std::string * {
        const auto found = object->find(key);
        return found != object->end() && found->is_string() ? found->get_ptr<const std::string *>() : nullptr;
    };
    const auto version = object->find("version");
    const auto uid = object->find("uid");
    const std::string *username = text("username");
    const std::string *digest = text("binarySHA256");
    const std::string *identifier = text("bundleIdentifier");
    // The type tests must precede get(), which throws on a value of the wrong type. A uid of 501
    // passes, while -1 and 501.0 are not unsigned integers. A version above INT64_MAX would not
    // fit the signed field; a negative one gets through here and is left to validate().
    if (version == object->end() || !version->is_number_integer() || uid == object->end() || !uid->is_number_unsigned()
        || uid->get<std::uint64_t>() > UINT32_MAX || !username || !digest || !identifier
        || (version->is_number_unsigned() && version->get<std::uint64_t>() > INT64_MAX))
        return std::unexpected(CleanSystemError::refused(invalidSentence));
    return CleanSystemHelperPolicy {
        version->get<std::int64_t>(), static_cast<std::uint32_t>(uid->get<std::uint64_t>()), *username, *digest,
        *identifier};
}

CleanSystemResult<void> CleanSystemHelperPolicy::validate() const
{
    // The ".QA" identifier is accepted as well, although current() writes only the plain one.
    const bool known = bundleIdentifier == HelperLayout::bundleIdentifier
        || bundleIdentifier == std::string(HelperLayout::bundleIdentifier) + ".QA";
    if (version != 1 || uid == 0 || !isUsername(username) || !isLowerHexDigest(binarySHA256) || !known)
        return std::unexpected(CleanSystemError::refused(invalidSentence));
    return {};
}

} // namespace quarnvel
