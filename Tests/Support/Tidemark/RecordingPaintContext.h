#pragma once

#include "Tidemark/PaintContext.h"

#include <QTransform>

#include <vector>

namespace Tessaline::Testing {

// A paint context that draws nothing and remembers every stroke, fill and
// layer with the opacity, blend mode and transform in force, so a test
// reads what a painter asked for.
class RecordingPaintContext final : public Tidemark::PaintContext
{
public:
    struct Operation
    {
        enum class Kind { stroke, fill, beginLayer, endLayer };
        Kind kind;
        QPainterPath path;
        Tidemark::Shading shading;
        Tidemark::StrokeStyle style;
        Tidemark::LayerFilter filter;
        double opacity = 1;
        Tidemark::BlendMode blend = Tidemark::BlendMode::normal;
        QTransform transform;
        int depth = 0;  // layers open around it
    };

    std::vector<Operation> operations;

    void save() override { m_stack.push_back(m_state); }
    void restore() override
    {
        if (!m_stack.empty()) {
            m_state = m_stack.back();
            m_stack.pop_back();
        }
    }
    void setOpacity(double opacity) override { m_state.opacity = opacity; }
    void setBlendMode(Tidemark::BlendMode mode) override { m_state.blend = mode; }
    void translate(double dx, double dy) override { m_state.transform = QTransform::fromTranslate(dx, dy) * m_state.transform; }
    void scale(double sx, double sy) override { m_state.transform = QTransform::fromScale(sx, sy) * m_state.transform; }
    void stroke(const QPainterPath &path, const Tidemark::Shading &shading, const Tidemark::StrokeStyle &style) override
    {
        record(Operation::Kind::stroke, path, shading, style, {});
    }
    void fill(const QPainterPath &path, const Tidemark::Shading &shading) override
    {
        record(Operation::Kind::fill, path, shading, {}, {});
    }
    void beginLayer(const Tidemark::LayerFilter &filter) override
    {
        record(Operation::Kind::beginLayer, {}, {}, {}, filter);
        m_layers.push_back(m_state);
        m_state.opacity = 1;
        m_state.blend = Tidemark::BlendMode::normal;
        ++m_depth;
    }
    void endLayer() override
    {
        if (m_layers.empty())
            return;
        m_state = m_layers.back();
        m_layers.pop_back();
        --m_depth;
        record(Operation::Kind::endLayer, {}, {}, {}, {});
    }

    [[nodiscard]] std::vector<Operation> ofKind(Operation::Kind kind) const
    {
        std::vector<Operation> result;
        for (const Operation &operation : operations)
            if (operation.kind == kind)
                result.push_back(operation);
        return result;
    }
    [[nodiscard]] std::vector<Operation> strokes() const { return ofKind(Operation::Kind::stroke); }
    [[nodiscard]] std::vector<Operation> fills() const { return ofKind(Operation::Kind::fill); }
    // Whether every save() was restored and every layer ended.
    [[nodiscard]] bool balanced() const { return m_stack.empty() && m_layers.empty(); }

private:
    struct State
    {
        double opacity = 1;
        Tidemark::BlendMode blend = Tidemark::BlendMode::normal;
        QTransform transform;
    };

    void record(Operation::Kind kind, const QPainterPath &path, const Tidemark::Shading &shading,
                const Tidemark::StrokeStyle &style, const Tidemark::LayerFilter &filter)
    {
        operations.push_back({kind, path, shading, style, filter, m_state.opacity, m_state.blend, m_state.transform, m_depth});
    }

    State m_state;
    std::vector<State> m_stack;
    std::vector<State> m_layers;
    int m_depth = 0;
};

} // namespace Tessaline::Testing
