/*
 * Builds what the administrator prompt runs as root: the script's text, with the tool paths quoted
 * into its head, and the words handed to it after its own name. The script passes twice over its
 * action, first to check the form of the words and set the name, then to look at the system's
 * present state and act. Since nothing from a request goes into the text, request values reach the
 * shell as positional arguments alone. The C++ checks here and the shell checks in the body
 * describe the same forms, so a change to one needs the matching change in the other.
 */
#include "privileged/PackageRouteScript.h"

#include "platform/PackageNames.h"
#include "privileged/PackageSimulation.h"

#include <algorithm>

namespace quarnvel {

namespace {

// The grammar of PackageSimulation's names, in sh, run under LC_ALL=C.
constexpr std::string_view body = R"script(
refuse() {
  /usr/bin/printf '%s %s\n' '__QUARNVEL_PACKAGE_REFUSED__' "$2"
  exit "$1"
}
form='The package change was not asked for in a form Quarnvel accepts.'
valid_package() {
  case $1 in [a-z0-9][a-z0-9+.-]*) ;; *) return 1 ;; esac
  case $1 in *[!a-z0-9+.:-]*|*:*:*|*:|*:[!a-z0-9]*|*:*[!a-z0-9-]*) return 1 ;; esac
}
valid_flatpak() {
  [ "${#1}" -le 255 ] || return 1
  case $1 in ''|*[!A-Za-z0-9._-]*|.*|*.|*..*|[0-9-]*|*.[0-9-]*) return 1 ;; esac
  case $1 in *.*.*) ;; *) return 1 ;; esac
}
# Fails with the tool's own output, or prints it.
simulate() {
  if ! out=$("$apt_get" -s "$@" -- "$name" 2>&1); then
    /usr/bin/printf '%s\n' "$out"
    exit 1
  fi
}
removals() {
  /usr/bin/printf '%s\n' "$out" | /usr/bin/awk '$1 == "Remv" { print $2 }' | /usr/bin/sort -u
}

[ "$#" -ge 1 ] || refuse 64 "$form"
action=$1
shift
case $action in
  remove-package)
    [ "$#" -ge 2 ] || refuse 64 "$form"
    for word in "$@"; do valid_package "$word" || refuse 64 "$form"; done
    name=$1
    shift
    reviewed=$(/usr/bin/printf '%s\n' "$@" | /usr/bin/sort -u) ;;
  upgrade-package)
    [ "$#" -eq 1 ] && valid_package "$1" || refuse 64 "$form"
    name=$1 ;;
  uninstall-system-flatpak|update-system-flatpak)
    [ "$#" -eq 1 ] && valid_flatpak "$1" || refuse 64 "$form"
    name=$1 ;;
  refresh-lists)
    [ "$#" -eq 0 ] || refuse 64 "$form" ;;
  *)
    refuse 64 "$form" ;;
esac

case $action in
  remove-package)
    simulate remove
    if /usr/bin/printf '%s\n' "$out" | /usr/bin/grep -Fqx 'WARNING: The following essential packages will be removed.'; then
      refuse 65 'Removing it would remove packages the system needs.'
    fi
    removed=$(removals)
    [ -n "$removed" ] || refuse 65 'This package is not installed.'
    for word in $removed; do valid_package "$word" || refuse 65 'The package manager simulation could not be read.'; done
    [ "$removed" = "$reviewed" ] || refuse 65 'The removal now takes other packages than the ones reviewed.'
    # An empty field leaves no word, and no priority is spelled "yes".
    if ! fields=$("$dpkg_query" -W '--showformat=${Package} ${Essential} ${Priority}\n' -- $removed 2>&1); then
      /usr/bin/printf '%s\n' "$fields"
      exit 1
    fi
    /usr/bin/printf '%s\n' "$fields" | /usr/bin/awk '{ for (i = 2; i <= NF; i++) if ($i == "yes" || $i == "required") kept = 1 }
      END { exit kept }' \
      || refuse 65 'The system needs this package, so it is never removed.'
    DEBIAN_FRONTEND=noninteractive "$apt_get" remove --yes -- "$name" 2>&1 || exit 1 ;;
  upgrade-package)
    simulate install --only-upgrade
    [ -z "$(removals)" ] || refuse 65 'The upgrade would remove other packages.'
    /usr/bin/printf '%s\n' "$out" \
      | /usr/bin/awk -v name="$name" '$1 == "Inst" && ($2 == name || index($2, name ":") == 1 || index(name, $2 ":") == 1) { found = 1 } END { exit !found }' \
      || refuse 65 'There is no upgrade of this package to install.'
    DEBIAN_FRONTEND=noninteractive "$apt_get" install --only-upgrade --yes -o Dpkg::Options::=--force-confdef \
      -o Dpkg::Options::=--force-confold -- "$name" 2>&1 || exit 1 ;;
  refresh-lists)
    "$apt_get" update 2>&1 || exit 1 ;;
  *-system-flatpak)
    if ! installed=$("$flatpak" list --system --app --columns=application 2>&1); then
      /usr/bin/printf '%s\n' "$installed"
      exit 1
    fi
    /usr/bin/printf '%s\n' "$installed" | /usr/bin/grep -Fqx -- "$name" \
      || refuse 65 'This application is not installed for all users.'
    "$flatpak" "${action%%-*}" --system --noninteractive -- "$name" 2>&1 || exit 1 ;;
esac
/usr/bin/printf '%s\n' '__QUARNVEL_PACKAGE_OK__'
)script";

// A tool path as one single-quoted word; fixture paths never hold a quotation mark.
std::optional<std::string> word(const std::string &path)
{
    // A quotation mark would end the shell word early and let the rest of the path be read as
    // script. An empty path fails the first test, because it has no leading slash.
    if (!path.starts_with('/') || path.find_first_of("'\n") != std::string::npos)
        return std::nullopt;
    // The path /usr/bin/apt-get becomes '/usr/bin/apt-get', in which the shell expands nothing.
    return "'" + path + "'";
}

// An empty list fails because the script wants at least two words after remove-package, the name
// and one reviewed package. Order and duplicates don't matter here: the script runs the list
// through sort -u before comparing it with its own simulation.
bool reviewable(const PackageRouteRequest &request)
{
    return !request.reviewedRemovals.empty() && std::ranges::all_of(request.reviewedRemovals, validDebianPackageName);
}

} // namespace

// Whether the tools exist isn't looked at here; a missing one shows up only when its command is
// run.
PackageTools PackageTools::production()
{
    return {"/usr/bin/apt-get", "/usr/bin/dpkg-query", "/usr/bin/flatpak"};
}

namespace PackageRouteScript {

// One path that can't be quoted costs the whole script, even for actions that never use that tool.
std::optional<std::string> text(const PackageTools &tools)
{
    const auto aptGet = word(tools.aptGet);
    const auto dpkgQuery = word(tools.dpkgQuery);
    const auto flatpak = word(tools.flatpak);
    if (!aptGet || !dpkgQuery || !flatpak)
        return std::nullopt;
    // The head must come before the body, which reads the three variables and under -u would stop
    // at an unset one. -e ends the script at an unguarded failure, before the success marker. -f
    // keeps the unquoted $removed from expanding as file patterns, as it is split into words
    // before its names are checked. LC_ALL=C keeps apt's warning in the English the body searches
    // for and makes ranges such as a-z go by byte.
    return "set -eu -f\nexport LC_ALL=C PATH=/usr/sbin:/usr/bin:/sbin:/bin\napt_get=" + *aptGet
        + "\ndpkg_query=" + *dpkgQuery + "\nflatpak=" + *flatpak + "\n" + std::string(body);
}

// These words are the case labels of the script, so both must be changed together.
std::string_view actionWord(PackageRouteRequest::Action action)
{
    using enum PackageRouteRequest::Action;
    switch (action) {
    case removePackage:
        return "remove-package";
    case upgradePackage:
        return "upgrade-package";
    case refreshLists:
        return "refresh-lists";
    // For the two Flatpak actions the script also takes the tool's subcommand from the word,
    // cutting it at the first hyphen: uninstall-system-flatpak runs flatpak uninstall, and
    // update-system-flatpak runs flatpak update.
    case uninstallSystemFlatpak:
        return "uninstall-system-flatpak";
    case updateSystemFlatpak:
        return "update-system-flatpak";
    }
    // Reached only by a value outside the enumeration; the empty word matches no action of the
    // script.
    return {};
}

// A field that the action has no use for must be empty; otherwise the request is turned down
// rather than the field dropped.
std::optional<std::vector<std::string>> arguments(const PackageRouteRequest &request)
{
    using enum PackageRouteRequest::Action;
    std::vector<std::string> words {std::string(actionWord(request.action))};
    switch (request.action) {
    case removePackage:
        if (!validDebianPackageName(request.name) || !reviewable(request))
            return std::nullopt;
        // The name goes first because the script shifts it off and takes the rest as the reviewed
        // list. Removing foo with foo and foo-data reviewed gives remove-package foo foo foo-data.
        words.push_back(request.name);
        words.insert(words.end(), request.reviewedRemovals.begin(), request.reviewedRemovals.end());
        return words;
    case upgradePackage:
        // The script takes exactly one word after this action, so a reviewed list has no place in
        // it.
        if (!validDebianPackageName(request.name) || !request.reviewedRemovals.empty())
            return std::nullopt;
        words.push_back(request.name);
        return words;
    case uninstallSystemFlatpak:
    case updateSystemFlatpak:
        if (!validFlatpakID(request.name) || !request.reviewedRemovals.empty())
            return std::nullopt;
        words.push_back(request.name);
        return words;
    case refreshLists:
        if (!request.name.empty() || !request.reviewedRemovals.empty())
            return std::nullopt;
        return words;
    }
    return std::nullopt;
}

} // namespace PackageRouteScript

} // namespace quarnvel
