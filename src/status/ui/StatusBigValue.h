#pragma once

#include <QWidget>

namespace quarnvel {

// A large figure with its unit on one baseline; both shrink together to 60 % before the
// figure is elided.
class StatusBigValue : public QWidget {
    Q_OBJECT
public:
    explicit StatusBigValue(QWidget *parent = nullptr);

    void set(const QString &value, const QString &unit);
    [[nodiscard]] const QString &value() const { return m_value; }
    [[nodiscard]] const QString &unit() const { return m_unit; }
    [[nodiscard]] QFont valueFont() const { return m_valueFont; }
    // The scale the two texts are drawn at in the current width.
    [[nodiscard]] double scale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Fitted;
    [[nodiscard]] Fitted fitted() const;

    QString m_value;
    QString m_unit;
    QFont m_valueFont;
    QFont m_unitFont;
};

} // namespace quarnvel
