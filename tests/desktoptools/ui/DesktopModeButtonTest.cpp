#include "desktoptools/ui/DesktopModeButton.h"

#include "desktoptools/ui/DesktopSheetParts.h"

#include <QImage>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

QImage rendered(QWidget &widget, const QColor &background)
{
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(background);
    widget.render(&image, {}, {}, QWidget::DrawChildren); // only a background the widget fills itself
    return image;
}

// A button that fills its background keeps a painting per state; through a run of state
// changes, back to earlier states too, it must show what one painting in place shows.
TEST(DesktopModeButton, KeptPaintingsFollowEveryStateChange)
{
    const QColor background(30, 32, 36);
    DesktopModeButton kept("Cool");
    DesktopModeButton plain("Cool");
    QPalette palette = kept.palette();
    palette.setColor(QPalette::Window, background);
    kept.setPalette(palette);
    fillSheetBackground(&kept);
    kept.resize(kept.sizeHint());
    plain.resize(plain.sizeHint());
    const struct {
        bool selected;
        bool enabled;
        const char *text;
    } states[] = {{false, true, "Cool"}, {true, true, "Cool"}, {true, false, "Cool"}, {false, true, "Cool"},
        {false, false, "Cool"}, {true, true, "Cool"}, {true, true, "Max"}, {false, true, "Cool"}};
    for (const auto &state : states) {
        for (DesktopModeButton *button : {&kept, &plain}) {
            button->setSelected(state.selected);
            button->setEnabled(state.enabled);
            button->setText(state.text);
        }
        const QImage expected = rendered(plain, background);
        EXPECT_EQ(rendered(kept, Qt::black), expected)
            << state.text << (state.selected ? " selected" : "") << (state.enabled ? "" : " disabled");
    }
}

} // namespace
} // namespace quarnvel
