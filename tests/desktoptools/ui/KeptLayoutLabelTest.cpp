#include "desktoptools/ui/KeptLayoutLabel.h"

#include <QImage>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

QImage rendered(QLabel &label, QSize size, qreal ratio)
{
    label.resize(size);
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    label.render(&image);
    return image;
}

// How many pixels differ; images of different sizes differ everywhere.
int differingPixels(const QImage &one, const QImage &other)
{
    if (one.size() != other.size())
        return one.width() * one.height();
    int differing = 0;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x)
            differing += one.pixel(x, y) != other.pixel(x, y);
    }
    return differing;
}

// One kept label goes through every case, so a layout or painting kept from an earlier text,
// font, alignment or size would show. Each must measure and paint, pixel for pixel, as a plain
// label does, also where the text does not fit and is centred or clipped, and also where it
// fills its own background, so that its painting is kept and copied (twice: made, then kept).
TEST(KeptLayoutLabel, MeasuresAndPaintsAsAPlainLabelThroughChanges)
{
    const struct {
        const char *name;
        QString text;
        Qt::Alignment alignment;
        int pixelSize;
        int margin;
    } cases[] = {
        {"short", "Fan 1: 2400 RPM \u00b7 1200\u20135779 RPM", Qt::AlignLeft | Qt::AlignVCenter, 10, 0},
        {"wrapped", "Paused because the battery is low. It resumes when you plug in.", Qt::AlignLeft | Qt::AlignVCenter,
            12, 0},
        {"long with CJK", QString(300, 'x') + " \u00e9\u00e8 \u4e2d\u6587\u4e2d\u6587 and a few more words to wrap",
            Qt::AlignLeft | Qt::AlignVCenter, 10, 0},
        {"same text, larger font", "Paused because the battery is low. It resumes when you plug in.",
            Qt::AlignLeft | Qt::AlignVCenter, 16, 0},
        {"centred", "Keeps the screen on. Closing the lid still puts your computer to sleep.", Qt::AlignHCenter, 11, 0},
        {"line breaks and margin", "First line\nsecond line\r\nthird line  ", Qt::AlignLeft | Qt::AlignBottom, 13, 3},
        {"tab", "Fan\t1", Qt::AlignLeft | Qt::AlignVCenter, 12, 0},
        {"right aligned", "Right side, two words", Qt::AlignRight | Qt::AlignTop, 12, 0},
        {"empty", "", Qt::AlignLeft | Qt::AlignVCenter, 10, 0},
    };
    for (const bool filled : {false, true}) {
        for (const KeptLayoutLabel::Wrap wrap : {KeptLayoutLabel::Wrap::words, KeptLayoutLabel::Wrap::none}) {
            const bool wraps = wrap == KeptLayoutLabel::Wrap::words;
            KeptLayoutLabel kept("Something else entirely, long enough to wrap at the narrow width.", wrap);
            QPalette palette = kept.palette();
            palette.setColor(QPalette::Window, QColor(30, 32, 36));
            palette.setColor(QPalette::WindowText, QColor(200, 210, 220));
            kept.setPalette(palette);
            kept.setAutoFillBackground(filled);
            (void)rendered(kept, {120, 80}, 1); // laid out once, so every case below is a change
            for (const auto &c : cases) {
                const std::string name
                    = std::string(c.name) + (wraps ? ", wrapped" : ", unwrapped") + (filled ? ", filled" : "");
                QLabel plain("before"); // set below, as the kept one is: a label made empty measures differently
                plain.setPalette(palette);
                plain.setAutoFillBackground(filled);
                plain.setTextFormat(Qt::PlainText);
                plain.setWordWrap(wraps);
                plain.setText(c.text);
                QFont font = plain.font();
                font.setPixelSize(c.pixelSize);
                plain.setFont(font);
                plain.setAlignment(c.alignment);
                plain.setMargin(c.margin);
                kept.setText(c.text);
                kept.setFont(font);
                kept.setAlignment(c.alignment);
                kept.setMargin(c.margin);
                EXPECT_EQ(kept.sizeHint(), plain.sizeHint()) << name;
                EXPECT_EQ(kept.minimumSizeHint(), plain.minimumSizeHint()) << name;
                for (int width : {120, 300, 120})
                    EXPECT_EQ(kept.heightForWidth(width), plain.heightForWidth(width)) << name << " at " << width;
                for (const QSize size : {QSize(300, plain.heightForWidth(300)), QSize(120, 22), QSize(90, 200)}) {
                    for (const qreal ratio : {1.0, 2.0}) {
                        const QImage expected = rendered(plain, size, ratio);
                        for (const char *pass : {"made", "kept"}) {
                            EXPECT_EQ(differingPixels(rendered(kept, size, ratio), expected), 0)
                                << name << " in " << size.width() << "x" << size.height() << " at " << ratio << "x, "
                                << pass;
                        }
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace quarnvel
