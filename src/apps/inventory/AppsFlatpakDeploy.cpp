/*
 * Reads from a Flatpak installation's folders what they record about one application, without
 * running flatpak. AppsFlatpakDeploy::read takes the "current" and "active" links as text, vets
 * each with relativeLink, and opens every folder below the application's from the descriptor of
 * the one before it. In the deployed folder it gets the origin and size through
 * AppsFlatpakDeployData::parse and the version through releaseVersion. A broken link chain gives
 * no result at all, while an unreadable detail only leaves its fields empty.
 * flatpakExportedApplication goes the other way, from an exported entry back to an application id.
 */
#include "apps/inventory/AppsFlatpakDeploy.h"

#include "apps/inventory/AppsPathNames.h"
#include "platform/ApplicationIdentity.h"
#include "platform/Sys.h"

#include <fcntl.h>

namespace quarnvel {

namespace {

constexpr std::size_t maximumDeployBytes = 64 * 1024;
constexpr std::size_t maximumMetainfoBytes = 1024 * 1024;

// A link that stays below its own folder: "x86_64/stable", a commit's name.
std::optional<std::string> relativeLink(int dirFd, const std::string &name)
{
    auto target = sys::readlinkat(dirFd, name);
    if (!target || target->empty() || target->starts_with('/'))
        return std::nullopt;
    // The bound is <= so that a trailing slash is refused too: "a/" has size 2, and the second
    // round starts at 2 and finds an empty piece.
    for (std::size_t start = 0; start <= target->size();) {
        const std::size_t slash = std::min(target->find('/', start), target->size());
        const std::string_view piece = std::string_view(*target).substr(start, slash - start);
        if (piece.empty() || piece == "." || piece == "..")
            return std::nullopt;
        start = slash + 1;
    }
    return *target;
}

// The version of the first <release> of an AppStream file, the newest by its rules.
std::optional<std::string> releaseVersion(std::string_view xml)
{
    const std::size_t release = xml.find("<release ");
    if (release == std::string_view::npos)
        return std::nullopt;
    const std::string_view tag = xml.substr(release, xml.find('>', release) - release);
    const std::size_t key = tag.find("version=");
    // "version=" is 8 characters, so the quote sits at key + 8 and the value starts at key + 9;
    // this check keeps both in bounds.
    if (key == std::string_view::npos || key + 9 >= tag.size())
        return std::nullopt;
    const char quote = tag[key + 8];
    const std::size_t end = tag.find(quote, key + 9);
    if ((quote != '"' && quote != '\'') || end == std::string_view::npos || end == key + 9)
        return std::nullopt;
    return std::string(tag.substr(key + 9, end - key - 9));
}

// How many bytes each framing offset of a GVariant container of this size takes.
std::size_t offsetWidth(std::size_t size)
{
    return size <= 0xff ? 1 : size <= 0xffff ? 2 : size <= 0xffffffff ? 4 : 8;
}

// The framing offset at index (0: the last one) of a GVariant container.
std::optional<std::size_t> framingOffset(std::string_view bytes, std::size_t index)
{
    const std::size_t width = offsetWidth(bytes.size());
    if (bytes.size() < width * (index + 1))
        return std::nullopt;
    std::uint64_t value = 0;
    // Offsets lie at the container's end, low byte first, and are counted backwards: with 300
    // bytes the width is 2, and index 1 reads bytes 296 and 297.
    const std::size_t at = bytes.size() - width * (index + 1);
    for (std::size_t i = 0; i < width; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return static_cast<std::size_t>(value);
}

} // namespace

AppsFlatpakDeployData AppsFlatpakDeployData::parse(std::string_view bytes)
{
    AppsFlatpakDeployData data;
    const auto originEnd = framingOffset(bytes, 0);
    const auto commitEnd = framingOffset(bytes, 1);
    const auto subpathsEnd = framingOffset(bytes, 2);
    // An origin end of 8 means seven characters and a NUL; less than 2 would be an empty name. The
    // ends must also not fall from one member to the next and must stay within bytes, or neither
    // field is filled.
    if (!originEnd || !commitEnd || !subpathsEnd || *originEnd < 2 || *originEnd > *commitEnd
        || *commitEnd > *subpathsEnd || *subpathsEnd > bytes.size())
        return data;
    const std::string_view origin = bytes.substr(0, *originEnd - 1);
    if (bytes[*originEnd - 1] == '\0' && origin.find('\0') == std::string_view::npos
        && origin.find('\n') == std::string_view::npos)
        data.origin = std::string(origin);
    // A 64-bit member starts on a multiple of 8, so a subpaths end of 61 moves up to 64. The next
    // check leaves room for its 8 bytes and the three offsets behind it.
    const std::size_t size = (*subpathsEnd + 7) / 8 * 8;
    if (size + 8 + 3 * offsetWidth(bytes.size()) <= bytes.size()) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < 8; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[size + i]);
        // A value past INT64_MAX doesn't fit the signed field, so it is left out.
        if (value <= static_cast<std::uint64_t>(INT64_MAX))
            data.installedSize = static_cast<std::int64_t>(value);
    }
    return data;
}

std::optional<AppsFlatpakDeploy> AppsFlatpakDeploy::read(const std::string &installation, const std::string &id)
{
    if (!sys::isPlainName(id))
        return std::nullopt;
    const std::string application = installation + "/app/" + id;
    auto folder = sys::openat(AT_FDCWD, application, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!folder)
        return std::nullopt;
    const auto current = relativeLink(folder->get(), "current");
    // The slash is needed because the link is split below: "x86_64/stable" gives the arch before
    // the first slash and the branch after it.
    if (!current || current->find('/') == std::string::npos)
        return std::nullopt;
    auto branch = sys::openBeneathNoLinks(folder->get(), *current, O_RDONLY | O_DIRECTORY);
    if (!branch)
        return std::nullopt;
    const auto active = relativeLink(branch->get(), "active");
    if (!active || active->find('/') != std::string::npos)
        return std::nullopt;
    auto deployed = sys::openDirectoryAt(branch->get(), *active);
    if (!deployed)
        return std::nullopt;

    AppsFlatpakDeploy deploy;
    deploy.id = id;
    deploy.arch = current->substr(0, current->find('/'));
    deploy.branch = current->substr(current->find('/') + 1);
    deploy.folder = application + "/" + *current + "/" + *active;
    if (const auto bytes = sys::readFileAt(deployed->get(), "deploy", maximumDeployBytes)) {
        AppsFlatpakDeployData data = AppsFlatpakDeployData::parse(*bytes);
        deploy.origin = std::move(data.origin);
        deploy.installedSize = data.installedSize;
    }
    // The first file that can be read settles the version, even when it holds no usable release;
    // the second name is tried only if the first can't be opened or read.
    for (const std::string &name :
        {"files/share/metainfo/" + id + ".metainfo.xml", "files/share/appdata/" + id + ".appdata.xml"}) {
        auto file = sys::openBeneathNoLinks(deployed->get(), name, O_RDONLY);
        if (!file)
            continue;
        if (const auto xml = sys::readPrefix(file->get(), maximumMetainfoBytes)) {
            deploy.version = releaseVersion(*xml);
            break;
        }
    }
    return deploy;
}

std::optional<std::string> flatpakExportedApplication(const std::string &installation, const std::string &entryPath)
{
    const std::string exports = installation + "/exports/share/applications";
    if (!entryPath.starts_with(exports + "/"))
        return std::nullopt;
    const auto target = flatpakEntryTarget(deletingLastPathComponent(entryPath), lastPathComponent(entryPath));
    if (!target)
        return std::nullopt;
    constexpr std::string_view app = "/app/";
    // The search runs backwards from the export part, so an earlier "/app/" in the installation's
    // own path is passed over:
    // "/srv/app/flatpak/app/org.example.Editor/current/active/export/share/applications/" gives
    // org.example.Editor.
    const auto at = target->rfind(app, target->find("/export/share/applications/"));
    if (at == std::string::npos)
        return std::nullopt;
    const std::size_t start = at + app.size();
    return target->substr(start, target->find('/', start) - start);
}

} // namespace quarnvel
