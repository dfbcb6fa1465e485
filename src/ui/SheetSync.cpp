/*
 * Turns an optional error into a message box that opens, changes its text or closes as the error
 * does, leaving opening and closing to syncSheet.
 */
#include "ui/SheetSync.h"

#include "foundation/FriendlyMessage.h"
#include "foundation/Utf8.h"

#include <QMessageBox>
#include <QPushButton>

namespace quarnvel {

void syncErrorAlert(QPointer<QMessageBox> &alert, const std::optional<std::string> &error, const QString &title,
    const QString &name, QWidget *parent, std::function<void()> dismissed, ErrorWording wording)
{
    // Dereferences error, so it may be called only while one is present.
    const auto worded
        = [&] { return wording ? wording(*error) : FriendlyMessage::text(*error, FriendlyMessage::Context::action); };
    const QString message = error ? QString::fromStdString(withValidUtf8(worded())) : QString();
    // syncSheet leaves an open sheet untouched, so a changed error has to be written into it here.
    if (alert && error)
        alert->setText(message);
    syncSheet(
        alert, error.has_value(),
        [&] {
            auto *box = new QMessageBox(QMessageBox::NoIcon, title, message, QMessageBox::NoButton, parent);
            // Markup in an error, such as "<b>", is shown literally.
            box->setTextFormat(Qt::PlainText);
            box->setObjectName(name);
            box->setWindowModality(Qt::WindowModal);
            box->addButton(QObject::tr("OK"), QMessageBox::RejectRole)->setObjectName(name + "-ok");
            return box;
        },
        std::move(dismissed));
}

} // namespace quarnvel
