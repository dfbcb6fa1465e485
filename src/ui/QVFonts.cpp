/*
 * Registers a bundled font with Qt and keeps the family name it yields, which later font requests
 * put in place of the system family. Until registration succeeds the name stays empty and requests
 * get the system font.
 */
#include "ui/QVFonts.h"

#include "ui/QVStyle.h"
#include "ui/ResourceFiles.h"

#include <QFontDatabase>

namespace quarnvel {

namespace {

// Set once on the main thread by the launch sequence, read by views.
std::optional<QString> &registeredFamily()
{
    static std::optional<QString> family;
    return family;
}

} // namespace

bool QVFonts::registered()
{
    return registeredFamily().has_value();
}

bool QVFonts::registerDisplayFont(const ResourceFiles &resources)
{
    if (registered())
        return true;
    const auto path = resources.url(fileName, fileExtension);
    if (!path)
        return false;
    const int id = QFontDatabase::addApplicationFont(*path);
    // Qt returns a negative id when it can't load the font. Nothing is stored on a failure, so a
    // later call tries again.
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        return false;
    registeredFamily() = families.front();
    return true;
}

QFont QVFonts::display(int pixelSize, QFont::Weight weight)
{
    return display(registeredFamily(), pixelSize, weight);
}

QFont QVFonts::display(const std::optional<QString> &family, int pixelSize, QFont::Weight weight)
{
    QFont font = QVStyle::systemFont(pixelSize, weight);
    // Replaces only the family; the size and weight set above remain.
    if (family)
        font.setFamilies({*family});
    return font;
}

} // namespace quarnvel
