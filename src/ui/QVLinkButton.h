#pragma once

#include <QAbstractButton>

namespace quarnvel {

// A borderless text link with a template icon before its text, in the text colour.
class QVLinkButton : public QAbstractButton {
    Q_OBJECT
public:
    QVLinkButton(const QString &iconName, const QString &iconPrefix, int iconSize, int spacing, const QString &text,
        QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_iconName;
    QString m_iconPrefix;
    int m_iconSize;
    int m_spacing;
};

} // namespace quarnvel
