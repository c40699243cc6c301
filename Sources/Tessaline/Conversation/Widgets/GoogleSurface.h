#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// The colours of the Google-style cards (the event, mail and note drafts,
// the event and result lists), sRGB at full opacity, and the six event
// colours a calendar's name picks from. QML: `GSurface.base`,
// `GSurface.eventColor(name)`.
class GSurface : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor base READ base CONSTANT)
    Q_PROPERTY(QColor raised READ raised CONSTANT)
    Q_PROPERTY(QColor divider READ divider CONSTANT)
    Q_PROPERTY(QColor textPrimary READ textPrimary CONSTANT)
    Q_PROPERTY(QColor textSecondary READ textSecondary CONSTANT)
    Q_PROPERTY(QColor blue READ blue CONSTANT)
    Q_PROPERTY(QColor onBlue READ onBlue CONSTANT)
    Q_PROPERTY(QList<QColor> eventColors READ eventColors CONSTANT)
public:
    explicit GSurface(QObject *parent = nullptr);

    [[nodiscard]] static QColor base();          // 0.122, 0.122, 0.122: the card's sheet
    [[nodiscard]] static QColor raised();        // 0.176, 0.18, 0.188: raised areas (headers)
    [[nodiscard]] static QColor divider();       // 0.235, 0.251, 0.263
    [[nodiscard]] static QColor textPrimary();   // 0.91, 0.918, 0.929
    [[nodiscard]] static QColor textSecondary(); // 0.604, 0.628, 0.651
    [[nodiscard]] static QColor blue();          // 0.541, 0.706, 0.972: the accent
    [[nodiscard]] static QColor onBlue();        // 0.125, 0.129, 0.141: text on a filled button
    [[nodiscard]] static const QList<QColor> &eventColors();

    // The position in eventColors of a key: h = (h × 31 + scalar) mod 2²⁴
    // over the Unicode scalars (code points, not UTF-16 units) of the key
    // lower-cased by Unicode's full case mapping, then h mod 6. Keys that
    // differ only in case share it; the empty key is 0.
    [[nodiscard]] static qsizetype eventColorIndex(const QString &key);
    Q_INVOKABLE [[nodiscard]] static QColor eventColor(const QString &key);
};

} // namespace Tessaline
