#pragma once

#include <QImage>
#include <QWidget>

namespace quarnvel {

// A card behind its children: a rounded fill and, over the children, a faint outline.
// It adds no padding; the content sets its own.
class QVCard : public QWidget {
    Q_OBJECT
public:
    explicit QVCard(qreal radius, QWidget *parent = nullptr);

    [[nodiscard]] qreal radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    qreal m_radius;
    QWidget *m_outline = nullptr;
    // The fill's rounded ends, drawn once per width and scale.
    QImage m_ends;
};

} // namespace quarnvel
