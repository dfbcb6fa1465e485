#pragma once

#include <QFont>
#include <QString>

#include <optional>

namespace quarnvel {

class ResourceFiles;

// The display font of headings, registered once at launch from the resources.
class QVFonts {
public:
    // The resource that holds the display font.
    static constexpr const char *fileName = "InterDisplay-Medium";
    static constexpr const char *fileExtension = "otf";

    [[nodiscard]] static bool registered();
    // Registers the font unless it already is; a missing or unreadable file leaves the flag false.
    static bool registerDisplayFont(const ResourceFiles &resources);

    // The display font at a pixel size and weight, or the system font while none is registered.
    [[nodiscard]] static QFont display(int pixelSize, QFont::Weight weight = QFont::Medium);
    [[nodiscard]] static QFont display(const std::optional<QString> &family, int pixelSize, QFont::Weight weight);
};

} // namespace quarnvel
