#include "Tessaline/Analytics/ProductAnalytics.h"

namespace Tessaline {

ProductAnalytics::ProductAnalytics(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

void ProductAnalytics::setSurface(const QString &surface, bool visible)
{
    static const QSet<QString> known{QStringLiteral("notch"), QStringLiteral("settings"), QStringLiteral("onboarding")};
    if (!known.contains(surface))
        return;
    if (visible)
        m_surfaces.insert(surface);
    else
        m_surfaces.remove(surface);
}

} // namespace Tessaline
