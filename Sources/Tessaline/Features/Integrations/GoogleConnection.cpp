#include "Tessaline/Features/Integrations/GoogleConnection.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Features/Integrations/OAuthSession.h"

#include <QPointer>

TESSALINE_LOGGING_CATEGORY(lcGoogleConnection, "GoogleConnection")

namespace Tessaline {

GoogleConnection::GoogleConnection(KeychainStore &keychain, HttpSession &http, ProductAnalytics &analytics,
                                   Configuration configuration, QObject *parent)
    : QObject(parent), m_keychain(keychain), m_http(http), m_analytics(analytics),
      m_configuration(std::move(configuration))
{
}

GoogleConnection::~GoogleConnection() = default;

QString GoogleConnection::stateName() const
{
    switch (m_state.kind) {
    case State::Case::connected: return QStringLiteral("connected");
    case State::Case::failed: return QStringLiteral("failed");
    case State::Case::notConfigured: return QStringLiteral("notConfigured");
    case State::Case::disconnected: return QStringLiteral("disconnected");
    case State::Case::connecting: return QStringLiteral("connecting");
    case State::Case::needsReauth: return QStringLiteral("needsReauth");
    }
    return {};
}

std::shared_ptr<OAuthSession> GoogleConnection::makeSession() const
{
    const auto config = m_configuration ? m_configuration() : std::nullopt;
    if (!config)
        return nullptr;
    auto session = std::make_shared<OAuthSession>(*config, m_keychain, m_http);
    if (openURL)
        session->openURL = openURL;
    return session;
}

std::shared_ptr<OAuthSession> GoogleConnection::currentSession()
{
    if (!m_session)
        m_session = makeSession();
    return m_session;
}

QCoro::Task<void> GoogleConnection::connect()
{
    const QPointer<GoogleConnection> self(this);
    m_session = makeSession();
    const std::shared_ptr<OAuthSession> session = m_session;
    if (!session) {
        setState(State::of(State::Case::notConfigured));
        co_return;
    }
    setState(State::of(State::Case::connecting));
    const auto connected = co_await session->connect();
    if (!self)
        co_return;
    if (!connected) {
        qCInfo(lcGoogleConnection) << "the Google connection failed:" << OAuthSession::logSummary(connected.error());
        setState(State::failed(OAuthSession::describe(connected.error())));
        co_return;
    }
    const std::optional<QString> label = co_await session->accountLabel();
    if (!self)
        co_return;
    setState(State::connected(label));
}

void GoogleConnection::setState(State state)
{
    if (m_state == state)
        return;
    const bool wasConnecting = m_state.kind == State::Case::connecting;
    m_state = std::move(state);
    qCInfo(lcGoogleConnection) << "state" << qPrintable(stateName());
    if (wasConnecting && m_state.kind != State::Case::connecting) {
        const bool completed = m_state.kind == State::Case::connected;
        m_analytics.track(AnalyticsEvent::integrationConnectionResult,
                          {{AnalyticsField::provider, AnalyticsValue::category(QStringLiteral("google"))},
                           {AnalyticsField::outcome, AnalyticsValue::category(completed ? QStringLiteral("completed")
                                                                                        : QStringLiteral("failed"))}});
    }
    Q_EMIT stateChanged();
}

} // namespace Tessaline
