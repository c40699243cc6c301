#include "Tessaline/Conversation/Widgets/AppConnectionWidget.h"

#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Turn/NotchWidget.h"

namespace Tessaline {

AppConnectionModel::AppConnectionModel(ConnectableApp app, std::shared_ptr<ManagedIntegrations> store,
                                       std::function<void()> onConnected, std::function<void()> onDismiss,
                                       QObject *parent)
    : QObject(parent), onConnected(std::move(onConnected)), onDismiss(std::move(onDismiss)), m_app(app),
      m_store(std::move(store))
{
}

AppConnectionModel::~AppConnectionModel() = default;

void AppConnectionModel::stop()
{
    if (!m_dismissed) {
        m_dismissed = true;
        Q_EMIT dismissedChanged();
    }
    if (m_busy) {
        m_busy = false;
        Q_EMIT busyChanged();
    }
}

void AppConnectionModel::dismiss()
{
    if (m_dismissed)
        return;
    stop();
    if (onDismiss) {
        // The owner may let this model go while it handles the dismissal.
        const auto dismissed = onDismiss;
        dismissed();
    }
}

QQuickItem *AppConnectionPayload::makeContent(QQuickItem *parent) const
{
    return makeWidgetView(parent, QStringLiteral("AppConnectionCard"), model);
}

} // namespace Tessaline
