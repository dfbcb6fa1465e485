/*
 * Asks whether to quit although something is unsettled: fan and battery settings that could not be
 * confirmed, or moves to the Trash without a saved record. Both questions supply their texts to
 * ask(), which shows the box and returns at once; the answer arrives later through reply, so
 * callers must not expect it on return.
 */
#include "app/QuitConfirmation.h"

#include "foundation/Plural.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace quarnvel {

namespace {

void ask(QWidget *window, const char *name, const QString &text, const QString &informative,
    std::function<void(bool quitAnyway)> reply)
{
    auto *alert = new QMessageBox(window);
    alert->setObjectName(QString::fromLatin1(name));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::ApplicationModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(text);
    alert->setInformativeText(informative);
    QPushButton *quitAnyway = alert->addButton(QMessageBox::tr("Quit Anyway"), QMessageBox::AcceptRole);
    QPushButton *stay = alert->addButton(QMessageBox::tr("Don't Quit"), QMessageBox::RejectRole);
    // Return chooses to quit, while Escape or closing the box counts as staying, because the
    // escape button then becomes the clicked one.
    alert->setDefaultButton(quitAnyway);
    alert->setEscapeButton(stay);
    // The handler owns the reply and lives with the box, which deletes itself on closing.
    QObject::connect(alert, &QMessageBox::finished, alert,
        [alert, quitAnyway, reply = std::move(reply)] { reply(alert->clickedButton() == quitAnyway); });
    alert->show();
    alert->raise();
    alert->activateWindow();
}

} // namespace

void confirmQuitWithoutRestore(QWidget *window, std::function<void(bool quitAnyway)> reply)
{
    ask(window, "qv-quit-without-restore", QMessageBox::tr("Quit without confirming fan and battery settings?"),
        QMessageBox::tr("Quarnvel couldn't confirm that they're back to normal. Anything it changed goes back on "
                        "its own after Quarnvel quits, or within 24 hours at the latest."),
        std::move(reply));
}

void confirmQuitWithUnrecordedMoves(
    QWidget *window, const std::vector<std::string> &names, std::function<void(bool quitAnyway)> reply)
{
    // Caps the list but not the count: for eight names the heading counts eight and five are
    // listed.
    constexpr std::size_t namesShown = 5;
    QString list;
    // Shows the part after the last slash, so "/a/b.txt" becomes "b.txt". Without a slash rfind()
    // gives npos, and adding 1 wraps to 0, which keeps the whole name.
    for (std::size_t i = 0; i < std::min(namesShown, names.size()); ++i)
        list += QStringLiteral("\n") + QString::fromStdString(names[i].substr(names[i].rfind('/') + 1));
    ask(window, "qv-quit-with-unrecorded-moves",
        QString::fromStdString(plural(static_cast<std::int64_t>(names.size()), "item")
            + (names.size() == 1 ? " is" : " are") + " in the Trash but not in Recover files."),
        QMessageBox::tr("Their record couldn't be saved, and it is lost when Quarnvel quits. They stay in the "
                        "Trash; put them back from there.")
            + list,
        std::move(reply));
}

} // namespace quarnvel
