#include "clean/engine/CleanScanIssue.h"

#include "foundation/Utf8.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace quarnvel {

CleanScanIssue CleanScanIssue::fromError(std::string path, const CleanEngineError &error)
{
    std::optional<std::int32_t> code;
    if (error.kind == CleanEngineError::Kind::posix)
        code = error.code;
    return {std::move(path), error.message(), code};
}

std::string CleanScanIssue::id() const
{
    std::string id = path;
    id.push_back('\0');
    id += message;
    return id;
}

nlohmann::json CleanScanIssue::toJson() const
{
    // Paths are bytes; JSON strings must be UTF-8.
    nlohmann::json object = {{"path", withValidUtf8(path)}, {"message", withValidUtf8(message)}};
    if (posixCode)
        object["posixCode"] = *posixCode;
    return object;
}

std::optional<CleanScanIssue> CleanScanIssue::fromJson(const nlohmann::json &object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto path = object.find("path");
    const auto message = object.find("message");
    if (path == object.end() || message == object.end() || !path->is_string() || !message->is_string())
        return std::nullopt;
    CleanScanIssue issue {path->get<std::string>(), message->get<std::string>(), std::nullopt};
    if (const auto code = object.find("posixCode"); code != object.end()) {
        if (!code->is_number_integer())
            return std::nullopt;
        const auto value = code->get<std::int64_t>();
        if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        issue.posixCode = static_cast<std::int32_t>(value);
    }
    return issue;
}

} // namespace quarnvel
