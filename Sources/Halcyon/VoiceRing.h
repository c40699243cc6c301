#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace Halcyon {

// The voice ring: a ring drawn in a square of side `size` that swells with
// the voice's level (0…1, read from `level`, which its owner binds to the
// voice's newest level). `mono` draws one opaque ring that its owner may use
// as a mask; `ring` draws it in `color` with a soft halo. Decorative.
class VoiceRing : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Type type READ type WRITE setType NOTIFY ringChanged)
    Q_PROPERTY(State voiceState READ voiceState WRITE setVoiceState NOTIFY ringChanged)
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY ringChanged)
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY ringChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY ringChanged)
public:
    enum class Type { ring, mono };
    Q_ENUM(Type)
    enum class State { idle, listening, speaking, processing };
    Q_ENUM(State)

    // The ring's radius and line width in a square of side `size` at `level`.
    struct Geometry
    {
        double radius = 0;
        double lineWidth = 0;
    };
    [[nodiscard]] static Geometry geometry(double size, State state, double level);

    explicit VoiceRing(QQuickItem *parent = nullptr);

    [[nodiscard]] Type type() const { return m_type; }
    void setType(Type type);
    // `voiceState` in QML, where Qt Quick's own `state` takes the plain name.
    [[nodiscard]] State voiceState() const { return m_state; }
    void setVoiceState(State state);
    [[nodiscard]] double level() const { return m_level; }
    void setLevel(double level);
    [[nodiscard]] double size() const { return m_size; }
    void setSize(double size);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void ringChanged();

private:
    void changed();

    Type m_type = Type::ring;
    State m_state = State::idle;
    double m_level = 0;
    double m_size = 0;
    QColor m_color = Qt::white;
};

} // namespace Halcyon
