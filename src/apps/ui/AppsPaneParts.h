#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QMessageBox;
class QWidget;

namespace quarnvel {

// Pieces the Software page's panes share: the busy bar, a centred state page and the error
// alert that follows its controller's message.
[[nodiscard]] QWidget *appsSpinner(int width, QWidget *parent);
// A page whose column starts with a stretch; the caller adds its content and a closing stretch.
[[nodiscard]] QWidget *appsCentredPage(QWidget *parent, const char *name, int spacing);
// Opens the alert (named name, its OK button name + "-ok") while error is set, with the friendly
// text of the error; closes it once the error is gone. Closing it in any way calls clear.
void showAppsAlert(QPointer<QMessageBox> &alert, const std::optional<std::string> &error, const QString &title,
    const QString &name, const std::function<void()> &clear, QWidget *parent);

} // namespace quarnvel
