#include "apps/startup/AppsStartupLaunchctlState.h"

#include "apps/inventory/AppsFS.h"
#include "apps/startup/AppsStartupFS.h"
#include "foundation/JsonFileName.h"

#include <nlohmann/json.hpp>

namespace quarnvel {

namespace {

constexpr int version = 1;

} // namespace

std::optional<AppsStartupLaunchctlState> AppsStartupLaunchctlState::decode(std::string_view bytes)
{
    const nlohmann::json json = nlohmann::json::parse(bytes, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto stored = json.find("version");
    if (stored == json.end() || !stored->is_number_integer() || stored->get<std::int64_t>() != version)
        return std::nullopt;
    const auto disabled = json.find("disabled");
    const auto jobs = json.find("jobs");
    if (disabled == json.end() || !disabled->is_object() || jobs == json.end() || !jobs->is_object())
        return std::nullopt;
    // Whatever is printed from here must read back as it was written: labels and paths are checked.
    AppsStartupLaunchctlState state;
    for (const auto &[label, value] : disabled->items()) {
        if (!AppsStartupFS::validLabel(label) || !value.is_boolean())
            return std::nullopt;
        state.disabled.emplace(label, value.get<bool>());
    }
    for (const auto &[label, job] : jobs->items()) {
        if (!AppsStartupFS::validLabel(label) || !job.is_object())
            return std::nullopt;
        const auto path = fileName(job, "path");
        if (!path || !AppsFS::validAbsolute(*path))
            return std::nullopt;
        state.jobs.emplace(label, *path);
    }
    return state;
}

std::string AppsStartupLaunchctlState::encode() const
{
    nlohmann::json json = {{"version", version}, {"disabled", nlohmann::json::object()}, {"jobs", nlohmann::json::object()}};
    for (const auto &[label, value] : disabled)
        json["disabled"][label] = value;
    for (const auto &[label, path] : jobs) {
        nlohmann::json job = nlohmann::json::object();
        setFileName(job, "path", path);
        json["jobs"][label] = std::move(job);
    }
    return json.dump(2) + "\n";
}

} // namespace quarnvel
