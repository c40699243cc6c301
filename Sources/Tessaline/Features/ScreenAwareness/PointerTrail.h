#pragma once

#include <QObject>

namespace Tessaline {

// The path of the pointer recorded while the assistant key is held, shown
// as a fading trail and read as a gesture. Main thread only.
//
// Sampling and the trail's windows plug in here; the application creates it
// at start and keeps it.
class PointerTrail : public QObject
{
    Q_OBJECT
public:
    explicit PointerTrail(QObject *parent = nullptr);
    ~PointerTrail() override;
};

} // namespace Tessaline
