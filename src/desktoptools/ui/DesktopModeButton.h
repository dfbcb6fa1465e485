#pragma once

#include "desktoptools/ui/KeptPainting.h"
#include "ui/QVCapsuleButton.h"

namespace quarnvel {

// A choice of a mode row: black on white when selected, else the text colour on a faint
// fill with a faint border. The selection is the button's checked state, so assistive
// tools read it, but only the owner changes it: a click runs the action and nothing else.
// Where it fills its own plain background, it keeps its painting between changes.
class DesktopModeButton : public QVCapsuleButton {
    Q_OBJECT
public:
    DesktopModeButton(const QString &title, QWidget *parent = nullptr);

    void setSelected(bool selected) { setChecked(selected); }
    [[nodiscard]] bool selected() const { return isChecked(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override { }

private:
    void draw(QPainter &painter) const;

    KeptPainting m_painting;
};

} // namespace quarnvel
