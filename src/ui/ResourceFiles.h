#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quarnvel {

// Finds a file shipped with the application: the first folder that holds it wins.
class ResourceFiles {
public:
    explicit ResourceFiles(QStringList folders);

    // The data folder installed beside the executable, then the resources compiled into it.
    [[nodiscard]] static const ResourceFiles &production();

    // The path of name.extension directly in one of the folders; every call asks the file system again.
    [[nodiscard]] std::optional<QString> url(const QString &name, const QString &extension) const;

private:
    QStringList m_folders;
};

} // namespace quarnvel
