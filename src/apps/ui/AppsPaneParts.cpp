#include "apps/ui/AppsPaneParts.h"

#include "foundation/FriendlyMessage.h"
#include "foundation/Utf8.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarnvel {

QWidget *appsSpinner(int width, QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(width, 6);
    return bar;
}

QWidget *appsCentredPage(QWidget *parent, const char *name, int spacing)
{
    auto *page = new QWidget(parent);
    page->setObjectName(name);
    auto *column = new QVBoxLayout(page);
    column->setSpacing(spacing);
    column->addStretch(1);
    return page;
}

void showAppsAlert(QPointer<QMessageBox> &alert, const std::optional<std::string> &error, const QString &title,
    const QString &name, const std::function<void()> &clear, QWidget *parent)
{
    if (!error) {
        if (alert) {
            alert->hide();
            alert->deleteLater();
        }
        return;
    }
    if (alert)
        return;
    alert = new QMessageBox(QMessageBox::NoIcon, title,
        QString::fromStdString(withValidUtf8(FriendlyMessage::text(*error, FriendlyMessage::Context::action))),
        QMessageBox::NoButton, parent);
    alert->setObjectName(name);
    // Raw failure texts may hold anything, markup included.
    alert->setTextFormat(Qt::PlainText);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->addButton(QObject::tr("OK"), QMessageBox::RejectRole)->setObjectName(name + QStringLiteral("-ok"));
    QObject::connect(alert, &QDialog::finished, parent, clear);
    alert->open();
}

} // namespace quarnvel
