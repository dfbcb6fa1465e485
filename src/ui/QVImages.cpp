/*
 * Answers picture requests from a hash and goes to the resource files only on a miss. icon and
 * image both end in load, differing in the key, the extension and the template flag they hand it.
 */
#include "ui/QVImages.h"

#include <QSvgRenderer>

namespace quarnvel {

QVImages::QVImages(ResourceFiles resources)
    : m_resources(std::move(resources))
{
}

QVImages &QVImages::shared()
{
    static QVImages images(ResourceFiles::production());
    return images;
}

QVImage QVImages::icon(const QString &name, const QString &prefix)
{
    return load(prefix + name, prefix + name, QStringLiteral("svg"), true);
}

QVImage QVImages::image(const QString &name, const QString &extension)
{
    // The key holds the extension, so image "x.svg" and icon "x" stay separate entries, one plain
    // and one template.
    return load(name + '.' + extension, name, extension, false);
}

QVImage QVImages::load(const QString &key, const QString &name, const QString &extension, bool isTemplate)
{
    if (auto found = m_cache.constFind(key); found != m_cache.cend())
        return *found;
    // A missing or undecodable file is cached as an empty picture, so it is looked up once.
    auto renderer = std::make_shared<QSvgRenderer>();
    if (const auto path = m_resources.url(name, extension))
        renderer->load(*path);
    QVImage picture(std::move(renderer), isTemplate);
    m_cache.insert(key, picture);
    return picture;
}

} // namespace quarnvel
