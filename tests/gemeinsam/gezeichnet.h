#pragma once
// The texts a widget draws, exactly as drawn (whole, or cut with "…"): the widget paints onto a device whose
// engine keeps every text item and draws nothing else.
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QWidget>

#include <vector>

namespace lktest {

class TextSammler : public QPaintDevice {
public:
    explicit TextSammler(QSize groesse) : groesse_(groesse), motor_(this) {}
    ~TextSammler() override = default;
    QPaintEngine* paintEngine() const override { return &motor_; }

    struct Text {
        QString text;
        QPointF ort;  // the baseline start, in the device's coordinates
    };
    std::vector<Text> texte;

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return groesse_.width();
        case PdmHeight: return groesse_.height();
        case PdmWidthMM: return groesse_.width() * 254 / 960;
        case PdmHeightMM: return groesse_.height() * 254 / 960;
        case PdmNumColors: return 256;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class Motor : public QPaintEngine {
    public:
        explicit Motor(TextSammler* d) : QPaintEngine(QPaintEngine::AllFeatures), d_(d) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& s) override {
            if (s.state() & QPaintEngine::DirtyTransform) transform_ = s.transform();
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        // Shapes draw nothing here (the base class would turn polygons and paths into each other for ever:
        // scroll bars draw them).
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        void drawTextItem(const QPointF& p, const QTextItem& t) override {
            d_->texte.push_back({t.text(), transform_.map(p)});
        }
        Type type() const override { return QPaintEngine::User; }

    private:
        TextSammler* d_;
        QTransform transform_;
    };
    QSize groesse_;
    mutable Motor motor_;
};

// Every text `w` (with its children) draws at its current size.
inline std::vector<TextSammler::Text> gezeichnete_texte(QWidget& w) {
    TextSammler s(w.size());
    w.render(&s);
    return std::move(s.texte);
}

}  // namespace lktest
