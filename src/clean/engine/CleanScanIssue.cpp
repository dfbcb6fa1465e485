/*
 * Builds issues from engine errors and carries them through JSON, where reading accepts a whole
 * issue or nothing.
 */
#include "clean/engine/CleanScanIssue.h"

#include "foundation/WireText.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace quarnvel {

CleanScanIssue CleanScanIssue::fromError(std::string path, const CleanEngineError &error)
{
    std::optional<std::int32_t> code;
    // Other kinds of error keep their message but get no number, so a set posixCode marks a system
    // call's failure.
    if (error.kind == CleanEngineError::Kind::posix)
        code = error.code;
    return {std::move(path), error.message(), code};
}

std::string CleanScanIssue::id() const
{
    // A path can't contain a zero byte, so the separator keeps pairs apart that would otherwise
    // join to the same text, such as "a" with "bc" and "ab" with "c".
    std::string id = path;
    id.push_back('\0');
    id += message;
    return id;
}

nlohmann::json CleanScanIssue::toJson() const
{
    // Paths, and messages that name them, are bytes; JSON strings must be UTF-8.
    nlohmann::json object = nlohmann::json::object();
    putWireText(object, "path", path);
    putWireText(object, "message", message);
    if (posixCode)
        object["posixCode"] = *posixCode;
    return object;
}

std::optional<CleanScanIssue> CleanScanIssue::fromJson(const nlohmann::json &object)
{
    if (!object.is_object())
        return std::nullopt;
    auto path = wireText(object, "path");
    auto message = wireText(object, "message");
    if (!path || !message)
        return std::nullopt;
    CleanScanIssue issue {std::move(*path), std::move(*message), std::nullopt};
    // The code may be absent, but one that is present and not an integer rejects the whole issue.
    if (const auto code = object.find("posixCode"); code != object.end()) {
        if (!code->is_number_integer())
            return std::nullopt;
        const auto value = code->get<std::int64_t>();
        // Checked before narrowing: 2,147,483,648 is refused here, where a cast would turn it into
        // a negative number.
        if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        issue.posixCode = static_cast<std::int32_t>(value);
    }
    return issue;
}

} // namespace quarnvel
