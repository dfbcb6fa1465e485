/*
 * Finds a shipped file by trying each folder in order and returning the first path that is a file.
 */
#include "ui/ResourceFiles.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace quarnvel {

ResourceFiles::ResourceFiles(QStringList folders)
    : m_folders(std::move(folders))
{
}

const ResourceFiles &ResourceFiles::production()
{
    // Built once, on the first call; applicationDirPath() needs the QCoreApplication to exist by
    // then.
    static const ResourceFiles files({
        QCoreApplication::applicationDirPath() + "/../share/quarnvel",
        QStringLiteral(":/quarnvel"),
    });
    return files;
}

std::optional<QString> ResourceFiles::url(const QString &name, const QString &extension) const
{
    // A slash could lead out of the folder itself, so such a name finds nothing.
    if (name.isEmpty() || name.contains('/'))
        return std::nullopt;
    const QString fileName = name + '.' + extension;
    for (const QString &folder : m_folders) {
        const QString path = folder + '/' + fileName;
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

} // namespace quarnvel
