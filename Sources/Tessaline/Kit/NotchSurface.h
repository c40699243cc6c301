#pragma once

#include "Tessaline/Kit/NotchOutline.h"
#include "Tessaline/Kit/ProactiveAccent.h"
#include "Tessaline/Motion/Spring.h"

#include <QPointer>

class QQmlComponent;

namespace Tessaline {

// The layered fill behind the notch content, back to front:
//  1. glass in the outline's shape;
//  2. an opaque black band `stripHeight` high (the closed notch's height),
//     then a wash from opaque black to black at 9 % towards the bottom;
//  3. opaque black over the frame, gone only when open with a composer or
//     glass fill;
//  4. the accent: for `card` the proactive card backdrop (an instance of
//     `cardBackdrop`, given its `accent`) below the band; for `composer` a
//     radial glow of the accent at 22 % from the bottom-trailing corner,
//     fading out over 280 points; nothing for `glass`;
//  5. opaque black over the frame while closed.
// So a closed surface is opaque black whatever its fill, and an open card
// surface never shows the glass.
//
// Changes of the stance and of the fill fade the layers with the glide
// spring (at once under reduce motion), as the notch's own glide moves its
// size and corners. Decorative; it takes no pointer events.
class NotchSurface : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double flare READ flare WRITE setFlare NOTIFY surfaceChanged)
    Q_PROPERTY(double base READ base WRITE setBase NOTIFY surfaceChanged)
    Q_PROPERTY(double stripHeight READ stripHeight WRITE setStripHeight NOTIFY surfaceChanged)
    Q_PROPERTY(bool isOpen READ isOpen WRITE setIsOpen NOTIFY surfaceChanged)
    Q_PROPERTY(Fill fill READ fill WRITE setFill NOTIFY surfaceChanged)
    Q_PROPERTY(Tessaline::Accents::ProactiveAccent accent READ accent WRITE setAccent NOTIFY surfaceChanged)
    Q_PROPERTY(QQmlComponent *cardBackdrop READ cardBackdrop WRITE setCardBackdrop NOTIFY surfaceChanged)
    Q_PROPERTY(QQuickItem *cardItem READ cardItem NOTIFY cardItemChanged)
public:
    enum class Fill { card, composer, glass };
    Q_ENUM(Fill)

    // How much of each layer shows for a settled state.
    struct Layers
    {
        double baseCover = 1;   // layer 3
        double composer = 0;    // layer 4, composer glow
        double card = 0;        // layer 4, card backdrop
        double closedCover = 1; // layer 5
        friend bool operator==(const Layers &, const Layers &) = default;
    };
    [[nodiscard]] static Layers layers(bool isOpen, Fill fill);
    // The accent's glow colour, full opacity.
    [[nodiscard]] static QColor glowColor(ProactiveAccent accent);
    static constexpr double washBottomOpacity = 0.09;
    static constexpr double composerGlowOpacity = 0.22;
    static constexpr double composerGlowRadius = 280;

    explicit NotchSurface(QQuickItem *parent = nullptr);
    ~NotchSurface() override;

    [[nodiscard]] double flare() const { return m_corners.flare; }
    void setFlare(double flare);
    [[nodiscard]] double base() const { return m_corners.base; }
    void setBase(double base);
    [[nodiscard]] double stripHeight() const { return m_stripHeight; }
    void setStripHeight(double height);
    [[nodiscard]] bool isOpen() const { return m_isOpen; }
    void setIsOpen(bool isOpen);
    [[nodiscard]] Fill fill() const { return m_fill; }
    void setFill(Fill fill);
    [[nodiscard]] ProactiveAccent accent() const { return m_accent; }
    void setAccent(ProactiveAccent accent);
    [[nodiscard]] QQmlComponent *cardBackdrop() const { return m_cardBackdrop; }
    void setCardBackdrop(QQmlComponent *component);
    // The card backdrop while one is shown.
    [[nodiscard]] QQuickItem *cardItem() const { return m_cardItem; }
    // What shows of each layer at this moment.
    [[nodiscard]] Layers currentLayers() const;

Q_SIGNALS:
    void surfaceChanged();
    void cardItemChanged();

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] bool wantsFrames() const override;
    void timeAdvanced() override;
    void appeared() override;
    void reduceMotionDidChange() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void retarget();
    void syncChildren();

    NotchOutline::Corners m_corners = NotchOutline::closedCorners;
    double m_stripHeight = 0;
    bool m_isOpen = false;
    Fill m_fill = Fill::glass;
    ProactiveAccent m_accent = ProactiveAccent::blue;
    QPointer<QQmlComponent> m_cardBackdrop;
    QPointer<QQuickItem> m_cardItem;
    class Cover;
    Cover *m_cover;

    // Each layer's share follows its target on the glide spring.
    struct Animated
    {
        SpringState state;
        double target = 0;
    };
    Animated m_baseCover, m_composer, m_card, m_closedCover;
    double m_lastStep = 0;
};

} // namespace Tessaline
