#pragma once

#include "Drawing/RasterItem.h"

#include <QColor>

#include <array>

namespace Tessaline {

// The offline card's wifi mark: a dot and three arcs. While the network is
// awaited the layers light up one after the other, from the dot outwards,
// the others dimmed, over and over; once the network is back the mark stands
// still in its colour.
class WifiBadge : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool searching READ searching WRITE setSearching NOTIFY badgeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY badgeChanged)
public:
    // One step lights the next layer.
    static constexpr double stepDuration = 0.3;
    static constexpr double dimmedOpacity = 0.3;
    static constexpr int layerCount = 4;

    explicit WifiBadge(QQuickItem *parent = nullptr);

    [[nodiscard]] bool searching() const { return m_searching; }
    void setSearching(bool searching);
    [[nodiscard]] const QColor &color() const { return m_color; }
    void setColor(const QColor &color);

    // The opacity of each layer (dot first) `elapsed` seconds into the
    // search; all 1 when not searching.
    [[nodiscard]] static std::array<double, layerCount> layerOpacities(bool searching, double elapsed);

Q_SIGNALS:
    void badgeChanged();

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] bool wantsFrames() const override { return m_searching && !reduceMotion(); }
    void appeared() override;

private:
    bool m_searching = true;
    QColor m_color = Qt::white;
    double m_start = 0;
};

} // namespace Tessaline
