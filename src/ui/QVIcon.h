#pragma once

#include <QWidget>

namespace quarnvel {

// A square template icon ("tabler-" + name) tinted with the widget's foreground colour.
class QVIcon : public QWidget {
    Q_OBJECT
public:
    QVIcon(QString name, int size, QWidget *parent = nullptr);

    [[nodiscard]] const QString &name() const { return m_name; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
};

} // namespace quarnvel
