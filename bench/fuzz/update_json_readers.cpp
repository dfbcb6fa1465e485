/*
 * Offers the same bytes to the readers of Homebrew's outdated and installed lists, the App Store
 * answer and the app catalog. A reader may refuse them, and the checks apply to what it accepts.
 * The installed list is read only after the outdated one was accepted, because it takes the casks
 * found there.
 */
#include "FuzzSupport.h"

#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/check/AppsUpdateVersion.h"

using namespace quarnvel;

// Every JSON answer of an update source: a value or the source's sentence, never a crash,
// and whatever is kept obeys the token, version and address rules.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = fuzz::bytes(data, size);
    const std::string brew = "/opt/homebrew/bin/brew";

    if (const auto outdated = AppsUpdateParsing::brewOutdated(input, brew)) {
        for (const auto &[token, version] : outdated->casks)
            fuzz::require(AppsUpdateParsing::safeToken(token) && AppsUpdateVersion::valid(version) && version != "latest");
        for (const AppsFormulaUpdate &formula : outdated->formulas)
            fuzz::require(AppsUpdateParsing::safeToken(formula.token));
        if (const auto installed = AppsUpdateParsing::brewInstalled(input, brew, outdated->casks)) {
            for (const AppsUpdateBrewRecord &record : *installed) {
                fuzz::require(AppsUpdateParsing::safeToken(record.token));
                // A slash in a name would let it point into another folder.
                for (const std::string &name : record.appNames)
                    fuzz::require(name.ends_with(".app") && name.find('/') == std::string::npos);
            }
        }
    }

    // Success may still mean no match, so both layers are tested before the match is used.
    if (const auto match = AppsUpdateParsing::appStore(input, "com.example.app"); match && *match) {
        fuzz::require((*match)->id >= 1 && AppsUpdateVersion::valid((*match)->version));
        fuzz::require(!(*match)->url || AppsUpdateParsing::validateHTTPS(*(*match)->url).has_value());
    }

    if (const auto records = AppsUpdateParsing::catalog(input, "arm64", "15.1")) {
        for (const auto &[name, record] : *records) {
            // A record without a download address must at least give a homepage.
            fuzz::require(AppsUpdateVersion::valid(record.version) && (record.downloadURL || record.homepage));
            // A SHA-256 digest is 32 bytes, so 64 hexadecimal digits.
            fuzz::require(!record.sha256 || record.sha256->size() == 64);
        }
    }
    return 0;
}
