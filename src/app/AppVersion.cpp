#include "app/AppVersion.h"

namespace quarnvel {

namespace {

QString textOrUnknown(const AppVersion::InfoDictionary &info, const std::string &key)
{
    const auto found = info.find(key);
    if (found == info.end())
        return QStringLiteral("Unknown");
    const std::string *text = found->second.get<std::string>();
    return text ? QString::fromStdString(*text) : QStringLiteral("Unknown");
}

} // namespace

const AppVersion::InfoDictionary &AppVersion::mainInfo()
{
    static const InfoDictionary info {
        {"CFBundleShortVersionString", PlistValue(std::string(QUARNVEL_VERSION))},
        {"CFBundleVersion", PlistValue(std::string(QUARNVEL_BUILD_NUMBER))},
        {"CFBundleIdentifier", PlistValue(std::string(QUARNVEL_BUNDLE_IDENTIFIER))},
#ifdef QUARNVEL_SIMULATED_OPTIMIZE
        {"QuarnvelSimulatedOptimizeQA", PlistValue(true)},
#endif
    };
    return info;
}

QString AppVersion::shortVersion(const InfoDictionary &info)
{
    return textOrUnknown(info, "CFBundleShortVersionString");
}

QString AppVersion::fullVersion(const InfoDictionary &info)
{
    return shortVersion(info) + QStringLiteral(" (") + textOrUnknown(info, "CFBundleVersion") + QStringLiteral(")");
}

} // namespace quarnvel
