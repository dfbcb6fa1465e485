#include "ui/FolderChooser.h"

#include <QAbstractItemView>
#include <QFileDialog>

namespace quarnvel {

void chooseFolders(QWidget *parent, const QString &title, std::function<void(std::vector<std::string>)> done)
{
    auto *dialog = new QFileDialog(parent, title);
    dialog->setObjectName(QStringLiteral("qv-folder-chooser"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::Directory);
    // The desktop's own dialog takes one folder; Qt's lets the lists select several.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    for (auto *view : dialog->findChildren<QAbstractItemView *>(QStringLiteral("listView"))
            + dialog->findChildren<QAbstractItemView *>(QStringLiteral("treeView")))
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto chosen = std::make_shared<std::vector<std::string>>();
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [chosen](const QStringList &files) {
        for (const QString &file : files)
            chosen->push_back(file.toStdString());
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [chosen, done = std::move(done)] { done(*chosen); });
    dialog->open();
}

} // namespace quarnvel
