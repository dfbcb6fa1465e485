/*
 * Renders a widget into a paint device whose engine keeps the text and throws the other drawing
 * away. The constructor does the whole rendering, so texts() is a snapshot that later changes to
 * the widget do not touch. Qt asks metric() for the size and resolution of the surface, then sends
 * transforms and text items to the engine, which stores each run with its mapped box.
 */
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QRectF>
#include <QString>
#include <QTextItem>
#include <QTransform>
#include <QWidget>

#include <vector>

namespace quarnvel::test {

// What a widget draws as text, each run of text with where it lands in the widget: for
// lists whose rows are painted rather than made of widgets.
class DrawnTexts final : public QPaintDevice {
public:
    struct Text {
        QString text;
        QRectF at;
    };

    explicit DrawnTexts(QWidget &widget)
        : m_size(widget.size())
    {
        widget.render(this);
    }
    ~DrawnTexts() override = default;

    [[nodiscard]] const std::vector<Text> &texts() const { return m_engine.texts; }
    [[nodiscard]] QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    [[nodiscard]] int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmWidthMM:
            // At 96 dots per inch a pixel is 25.4 / 96 mm, written in whole numbers: 960 pixels
            // give 254 mm.
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        default:
            return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        std::vector<Text> texts;

        // Every feature: otherwise the painter turns transformed text into outlines.
        Engine()
            : QPaintEngine(AllFeatures)
        {
        }
        bool begin(QPaintDevice *) override
        {
            m_transform = QTransform();
            return true;
        }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &state) override
        {
            // The painter reports only what changed, so the last transform is kept for the text
            // that follows.
            if (state.state() & DirtyTransform)
                m_transform = state.transform();
        }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { }
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override { }
        void drawPath(const QPainterPath &) override { }
        void drawTextItem(const QPointF &point, const QTextItem &item) override
        {
            // The point is on the baseline, so the box starts one ascent above it. With ascent 10,
            // descent 3 and width 40, text at (5, 20) gets a box at (5, 10) sized 40 by 13; a
            // transform that moves down 30 puts it at (5, 40).
            const QRectF box(point.x(), point.y() - item.ascent(), item.width(), item.ascent() + item.descent());
            texts.push_back({item.text(), m_transform.mapRect(box)});
        }
        [[nodiscard]] Type type() const override { return User; }

    private:
        QTransform m_transform;
    };

    QSize m_size;
    // Mutable because paintEngine() is const yet must give Qt an engine it can change.
    mutable Engine m_engine;
};

} // namespace quarnvel::test
