#include "desktoptools/ui/WrappingLabel.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

// The kept heights must be what a plain label measures, also after the text, the font or the
// alignment changed since the last measurement.
TEST(WrappingLabel, MeasuresAsAPlainLabelThroughChanges)
{
    const struct {
        const char *name;
        QString text;
        Qt::Alignment alignment;
        int pointSize;
    } cases[] = {
        {"short", "Fan 1: 2400 RPM", Qt::AlignLeft | Qt::AlignVCenter, 10},
        {"wrapped", "Paused because the battery is low. It resumes when you plug in.", Qt::AlignLeft | Qt::AlignVCenter,
            12},
        {"long with CJK", QString(300, 'x') + " \u00e9\u00e8 \u4e2d\u6587 and a few more words to wrap",
            Qt::AlignLeft | Qt::AlignVCenter, 10},
        {"same text, larger font", "Paused because the battery is low. It resumes when you plug in.",
            Qt::AlignLeft | Qt::AlignVCenter, 16},
        {"centred", "Keeps the screen on. Closing the lid still puts your computer to sleep.", Qt::AlignHCenter, 11},
        {"line break", "First line\nsecond line", Qt::AlignRight | Qt::AlignBottom, 10},
        {"empty", "", Qt::AlignLeft | Qt::AlignVCenter, 10},
    };
    WrappingLabel kept("Something else entirely, long enough to wrap at the narrow width.");
    for (int width : {120, 300}) // measured once, so every case below is a change
        (void)kept.heightForWidth(width);
    for (const auto &c : cases) {
        QLabel plain("before"); // set below, as the kept one is: a label made empty measures differently
        plain.setTextFormat(Qt::PlainText);
        plain.setText(c.text);
        plain.setWordWrap(true);
        QFont font = plain.font();
        font.setPointSize(c.pointSize);
        plain.setFont(font);
        plain.setAlignment(c.alignment);
        kept.setText(c.text);
        kept.setFont(font);
        kept.setAlignment(c.alignment);
        for (int width : {120, 300, 120})
            EXPECT_EQ(kept.heightForWidth(width), plain.heightForWidth(width)) << c.name << " at " << width;
    }
}

} // namespace
} // namespace quarnvel
