/*
 * Shows the desktop tools' current error as an alert over the window. update() runs once at
 * construction and again whenever the tools or the open sheet change, so an error held back by a
 * sheet appears when that sheet closes.
 */
#include "app/DesktopToolsAlert.h"

#include "app/AppModel.h"
#include "foundation/FriendlyMessage.h"
#include "ui/QVSheetParts.h"

#include <QMessageBox>

namespace quarnvel {

DesktopToolsAlert::DesktopToolsAlert(AppModel &model, QWidget *window)
    : QObject(window)
    , m_model(model)
    , m_window(window)
{
    connect(&model, &AppModel::desktopToolsChanged, this, &DesktopToolsAlert::update);
    connect(&model.navigation(), &AppNavigation::scopeChanged, this, &DesktopToolsAlert::update);
    update();
}

void DesktopToolsAlert::update()
{
    DesktopToolsHooks &desktop = m_model.features().desktop;
    const auto error = desktop.errorMessage();
    if (m_alert || !error || m_model.navigation().scope())
        return;
    m_alert = sheetAlert(tr("Couldn't change this setting"),
        QString::fromStdString(FriendlyMessage::text(*error, FriendlyMessage::Context::action)), m_window);
    m_alert->setObjectName("qv-desktop-tools-alert");
    m_alert->addButton(QMessageBox::Ok);
    // deleteLater() is needed because the box is still emitting its own signal here. Until it is
    // gone m_alert stays set, so an update() caused by clearing the error opens no second box.
    connect(m_alert, &QDialog::finished, this, [this] {
        m_model.features().desktop.clearErrorMessage();
        m_alert->deleteLater();
    });
    m_alert->open();
}

} // namespace quarnvel
