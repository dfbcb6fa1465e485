#pragma once

#include "privileged/PackageRoute.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// The package tools as the root script runs them: absolute paths written into its text.
struct PackageTools {
    std::string aptGet;
    std::string dpkgQuery;
    std::string flatpak;

    [[nodiscard]] static PackageTools production();

    bool operator==(const PackageTools &) const = default;
};

// The one root shell script behind the prompt for package changes. It is run as
// `/bin/sh -c <text> <ownName> <action> [<name> [<reviewed>…]]`: every value a positional
// argument. It accepts only its own argument forms (exit badForm otherwise, before anything
// runs), repeats the checks as root just before it acts, and proves success only by printing
// okMarker last. A refusal is one line of refusalMarker, a space and the reason.
namespace PackageRouteScript {

inline constexpr std::string_view ownName = "quarnvel-package-route";
inline constexpr std::string_view okMarker = "__QUARNVEL_PACKAGE_OK__";
inline constexpr std::string_view refusalMarker = "__QUARNVEL_PACKAGE_REFUSED__";
inline constexpr int badForm = 64;
inline constexpr int refusedCheck = 65;

// Nothing when a tool's path is not absolute or cannot be written as one shell word.
[[nodiscard]] std::optional<std::string> text(const PackageTools &tools);

[[nodiscard]] std::string_view actionWord(PackageRouteRequest::Action action);
// The positional arguments after ownName; nothing when the request is not in a form the
// script accepts, so it is refused before any prompt.
[[nodiscard]] std::optional<std::vector<std::string>> arguments(const PackageRouteRequest &request);

} // namespace PackageRouteScript

} // namespace quarnvel
