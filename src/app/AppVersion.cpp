/*
 * Reads the property list embedded as a Qt resource and turns its version entries into display
 * text. The list is parsed once and shared, and lookups fall back to a fixed word instead of
 * failing.
 */
#include "app/AppVersion.h"

#include <QFile>

namespace quarnvel {

namespace {

QString textOrUnknown(const AppVersion::InfoDictionary &info, const std::string &key)
{
    const auto text = AppVersion::text(key, info);
    return text ? QString::fromStdString(*text) : QStringLiteral("Unknown");
}

} // namespace

const AppVersion::InfoDictionary &AppVersion::mainInfo()
{
    // A function-local static is initialised once, even with several threads calling. A resource
    // that can't be opened or parsed leaves an empty dictionary, so every later lookup finds
    // nothing.
    static const InfoDictionary info = [] {
        QFile file(QStringLiteral(":/quarnvel-info/Info.plist"));
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const auto parsed
            = parsePropertyList(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        const InfoDictionary *dictionary = parsed ? parsed->get<InfoDictionary>() : nullptr;
        return dictionary ? *dictionary : InfoDictionary {};
    }();
    return info;
}

std::optional<std::string> AppVersion::text(const std::string &key, const InfoDictionary &info)
{
    const auto found = info.find(key);
    const std::string *text = found == info.end() ? nullptr : found->second.get<std::string>();
    return text ? std::optional(*text) : std::nullopt;
}

QString AppVersion::shortVersion(const InfoDictionary &info)
{
    return textOrUnknown(info, "CFBundleShortVersionString");
}

QString AppVersion::fullVersion(const InfoDictionary &info)
{
    // Each part falls back alone: "2.1" with no build number gives "2.1 (Unknown)".
    return shortVersion(info) + QStringLiteral(" (") + textOrUnknown(info, "CFBundleVersion") + QStringLiteral(")");
}

} // namespace quarnvel
