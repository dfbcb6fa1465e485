#pragma once

#include "status/ui/StatusFittedText.h"
#include "ui/QVCard.h"

#include <QColor>
#include <QStringList>

#include <optional>

class QHBoxLayout;
class QLabel;

namespace quarnvel {

class StatusBigValue;

// One metric card: icon, title and badges, a big value, a middle view (30 pixels high unless
// the caller gives it less, for a footer of more lines) and the footer. The caller's views stay
// in place; only the figures change.
class StatusCard : public QVCard {
    Q_OBJECT
public:
    static constexpr int minimumHeight = 150;
    static constexpr int middleHeight = 30;
    // A badge's text, and a footer line of composed parts, shrinks to this before it is cut.
    static constexpr double smallestTextScale = 0.8;

    StatusCard(const QString &icon, const QString &title, QWidget *middle, QWidget *footer,
        int middleHeight = StatusCard::middleHeight, QWidget *parent = nullptr);

    void setBadges(const QStringList &badges, std::optional<QColor> tagTint);
    [[nodiscard]] const QStringList &badges() const { return m_badges; }
    [[nodiscard]] const std::optional<QColor> &tagTint() const { return m_tagTint; }
    // Kept for the caller; the card draws nothing with it.
    void setTint(QColor tint) { m_tint = tint; }
    [[nodiscard]] QColor tint() const { return m_tint; }
    [[nodiscard]] StatusBigValue &bigValue() const { return *m_value; }

    // Never below the minimum, whatever the content.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QHBoxLayout *m_badgeRow;
    StatusBigValue *m_value;
    QStringList m_badges;
    std::optional<QColor> m_tagTint;
    QColor m_tint;
};

// One badge of a card: its text shrinks to 80 % before it is elided.
class StatusBadge : public QWidget {
    Q_OBJECT
public:
    StatusBadge(const QString &text, std::optional<QColor> tint, QWidget *parent = nullptr);

    [[nodiscard]] const QString &text() const { return m_text; }
    // A badge's height; the card's title takes it too.
    [[nodiscard]] static int rowHeight();
    // The font and text drawn in the current width.
    [[nodiscard]] StatusFittedText drawn() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    std::optional<QColor> m_tint;
};

} // namespace quarnvel
