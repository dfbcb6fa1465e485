#pragma once

#include <QAbstractButton>

namespace quarnvel {

// A plain button that is only a template icon ("tabler-" + name) in the button's text colour.
class QVIconButton : public QAbstractButton {
    Q_OBJECT
public:
    QVIconButton(QString iconName, int size, QWidget *parent = nullptr);

    [[nodiscard]] const QString &iconName() const { return m_iconName; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_iconName;
    int m_size;
};

} // namespace quarnvel
