#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QPushButton;

namespace quarnvel {

// A line of texts and plain text buttons that is rebuilt whenever what it says changes.
class CleanButtonLine : public QWidget {
    Q_OBJECT
public:
    // The texts of the line, buttons included, in order.
    [[nodiscard]] QStringList texts() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    CleanButtonLine(int spacing, QFont font, QColor textColour, QColor buttonColour, QWidget *parent);

    [[nodiscard]] QHBoxLayout *row() const { return m_row; }
    void clear();
    void addText(const QString &text);
    QPushButton *addButton(const QString &text, const QString &identifier, const std::function<void()> &action);
    // Any other part, shown at once so that the line's size takes it in.
    void add(QWidget *widget);

private:

    QHBoxLayout *m_row;
    QFont m_font;
    QColor m_textColour;
    QColor m_buttonColour;
};

} // namespace quarnvel
