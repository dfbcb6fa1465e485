#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>

namespace quarnvel {

class AppModel;

// "Couldn't change this setting": the desktop tools' last error, shown over the window
// only while no sheet is open (the Fan & Battery and Wi-Fi sheets show it themselves).
// However it closes, the error is cleared.
class DesktopToolsAlert : public QObject {
    Q_OBJECT
public:
    DesktopToolsAlert(AppModel &model, QWidget *window);

    [[nodiscard]] QMessageBox *alert() const { return m_alert; }

private:
    void update();

    AppModel &m_model;
    QWidget *m_window;
    QPointer<QMessageBox> m_alert;
};

} // namespace quarnvel
