#pragma once

#include "ui/QVImage.h"
#include "ui/ResourceFiles.h"

#include <QHash>
#include <QString>

namespace quarnvel {

// Loads pictures from the resources once per process and keeps them; never pruned.
// Main thread only.
class QVImages {
public:
    explicit QVImages(ResourceFiles resources);

    // The cache every view uses, over the production resources.
    [[nodiscard]] static QVImages &shared();

    // A template picture of prefix + name + ".svg", cached under prefix + name.
    [[nodiscard]] QVImage icon(const QString &name, const QString &prefix);
    // A plain picture of name + "." + extension, cached under that file name.
    [[nodiscard]] QVImage image(const QString &name, const QString &extension);

private:
    QVImage load(const QString &key, const QString &name, const QString &extension, bool isTemplate);

    ResourceFiles m_resources;
    QHash<QString, QVImage> m_cache;
};

} // namespace quarnvel
