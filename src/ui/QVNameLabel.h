#pragma once

#include <QLabel>

namespace quarnvel {

// A line of outside text (a path, a file name), selectable, drawn cut in its middle where it
// does not fit, with the whole line as its tool tip; a text of several lines (a name over its
// place) is as tall as its lines and each is cut on its own. The label's text stays whole, so
// Select All and Copy take the line as it is.
class QVNameLabel : public QLabel {
    Q_OBJECT
public:
    QVNameLabel(const QString &text, const QFont &font, QWidget *parent = nullptr);

    // The lines as drawn at the current width.
    [[nodiscard]] QString shownText() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quarnvel
