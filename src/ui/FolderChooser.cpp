/*
 * Lets the user pick one or more folders in a window-modal dialog that returns at once and reports
 * through a callback.
 */
#include "ui/FolderChooser.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace quarnvel {

void chooseFolders(QWidget *parent, const QString &title, std::function<void(std::vector<std::string>)> done,
    const QString &message, const QString &start)
{
    // An empty start means the home folder.
    auto *dialog = new QFileDialog(parent, title, start.isEmpty() ? QDir::homePath() : start);
    dialog->setObjectName(QStringLiteral("qv-folder-chooser"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::Directory);
    // Only Qt's own dialog lets its views select several folders.
    dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (!message.isEmpty()) {
        // If the dialog's layout is not a grid, the message is left out and the dialog still
        // works.
        if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout())) {
            auto *note = new QLabel(message);
            note->setObjectName(QStringLiteral("qv-folder-chooser-message"));
            note->setWordWrap(true);
            // rowCount() is the first free row, so the note spans the full width below the
            // existing controls.
            grid->addWidget(note, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    // These are the object names of the views inside Qt's dialog; a view that is not found keeps
    // its own selection mode.
    for (const char *name : {"listView", "treeView"}) {
        if (auto *view = dialog->findChild<QAbstractItemView *>(QLatin1String(name)))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    // The callback also runs on cancel, with an empty list, so callers can treat empty as no
    // choice.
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
