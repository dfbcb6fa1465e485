#include "app/QuitConfirmation.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace quarnvel {

void confirmQuitWithoutRestore(QWidget *window, std::function<void(bool quitAnyway)> reply)
{
    auto *alert = new QMessageBox(window);
    alert->setObjectName(QStringLiteral("qv-quit-without-restore"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::ApplicationModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(QMessageBox::tr("Quit without confirming fan and battery settings?"));
    alert->setInformativeText(
        QMessageBox::tr("Quarnvel couldn't confirm that they're back to normal. Anything it changed goes back on "
                        "its own after Quarnvel quits, or within 24 hours at the latest."));
    QPushButton *quitAnyway = alert->addButton(QMessageBox::tr("Quit Anyway"), QMessageBox::AcceptRole);
    QPushButton *stay = alert->addButton(QMessageBox::tr("Don't Quit"), QMessageBox::RejectRole);
    alert->setDefaultButton(quitAnyway);
    alert->setEscapeButton(stay);
    QObject::connect(alert, &QMessageBox::finished, alert,
        [alert, quitAnyway, reply = std::move(reply)] { reply(alert->clickedButton() == quitAnyway); });
    alert->show();
    alert->raise();
    alert->activateWindow();
}

} // namespace quarnvel
