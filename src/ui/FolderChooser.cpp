#include "ui/FolderChooser.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>

namespace quarnvel {

void chooseFolders(QWidget *parent, const QString &title, std::function<void(std::vector<std::string>)> done)
{
    auto *dialog = new QFileDialog(parent, title, QDir::homePath());
    dialog->setObjectName(QStringLiteral("qv-folder-chooser"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::Directory);
    // Only Qt's own dialog lets its views select several folders.
    dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    for (const char *name : {"listView", "treeView"}) {
        if (auto *view = dialog->findChild<QAbstractItemView *>(QLatin1String(name)))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int code) {
        std::vector<std::string> folders;
        if (code == QDialog::Accepted) {
            for (const QString &folder : dialog->selectedFiles())
                folders.push_back(QFile::encodeName(folder).toStdString());
        }
        done(std::move(folders));
    });
    dialog->open();
}

} // namespace quarnvel
