/*
 * Runs arbitrary bytes through the scalar reader, then through the release reader with a fixed
 * feed address, and checks what each one lets through.
 */
#include "FuzzSupport.h"

#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/check/AppsUpdateVersion.h"

using namespace quarnvel;

// The flat YAML subset and the release file read from it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = fuzz::bytes(data, size);
    for (const auto &[key, value] : AppsUpdateParsing::yamlScalars(input)) {
        // A line feed in a key passes only if the key also holds a "\r\n" pair: "a\r\nb" is
        // accepted, "a\nb" is not.
        fuzz::require(key.find('\n') == std::string::npos || key.find("\r\n") != std::string::npos);
        fuzz::require(!key.starts_with(' ') && !key.starts_with('\t'));
        fuzz::require(!value.starts_with('"') && !value.ends_with('\''));
    }
    // Parsed once and dereferenced unchecked, as the address is a constant.
    static const AppsUpdateURL feed = *AppsUpdateURL::parse("https://updates.example.com/app/latest-mac.yml");
    if (const auto release = AppsUpdateParsing::electronRelease(input, feed)) {
        fuzz::require(AppsUpdateVersion::valid(release->version));
        fuzz::require(!release->downloadURL || AppsUpdateParsing::validateHTTPS(*release->downloadURL).has_value());
    }
    return 0;
}
