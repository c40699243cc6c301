#pragma once

#include "Tessaline/Kit/ProactiveAccent.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// The colours of a proactive card for its views: `ProactiveCardStyle.glowColor(accent)`.
class ProactiveCardStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit ProactiveCardStyle(QObject *parent = nullptr) : QObject(parent) {}

    // The accent's glow colour (the notch surface's), full opacity.
    Q_INVOKABLE [[nodiscard]] static QColor glowColor(Tessaline::Accents::ProactiveAccent accent);
};

} // namespace Tessaline
