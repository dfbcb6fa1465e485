#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QMessageBox;
class QWidget;

namespace quarnvel {

// Keeps sheet open exactly while wanted holds: made by make when it should open, deleted once
// closed. However the user closes it, closed runs, so the controller's flag follows the screen.
template <class Sheet, class Make>
void syncSheet(QPointer<Sheet> &sheet, bool wanted, Make make, std::function<void()> closed)
{
    if (!wanted) {
        if (sheet) {
            sheet->hide();
            sheet->deleteLater();
        }
        return;
    }
    if (sheet)
        return;
    sheet = make();
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(sheet.data(), &QDialog::finished, sheet.data(), std::move(closed));
    sheet->open();
}

// Keeps one sheet per issued plan: up while plan is, made by make for a plan not yet shown,
// closed once plan goes or another takes its place. The sheet's own answers end the plan.
template <class Sheet, class Id, class Make>
void syncPlanSheet(QPointer<Sheet> &sheet, std::optional<Id> &shownPlan, const std::optional<Id> &plan, Make make)
{
    if (!plan || shownPlan != plan) {
        if (sheet) {
            sheet->hide();
            sheet->deleteLater();
        }
        shownPlan.reset();
    }
    if (!plan || sheet)
        return;
    shownPlan = plan;
    sheet = make();
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

// How a page's error reads on screen; none: the rules' plain sentence for a raw text.
using ErrorWording = std::string (*)(const std::string &error);

// The same for a controller's error: a window-modal alert with the error as worded and one
// "OK" (object names name and name + "-ok"). However it is dismissed, dismissed runs so the
// error goes and the alert does not come back on its own.
void syncErrorAlert(QPointer<QMessageBox> &alert, const std::optional<std::string> &error, const QString &title,
    const QString &name, QWidget *parent, std::function<void()> dismissed, ErrorWording wording = nullptr);

} // namespace quarnvel
