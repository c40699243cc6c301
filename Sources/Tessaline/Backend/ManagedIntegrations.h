#pragma once

#include "Tessaline/Backend/AuthStore.h"

#include <QObject>
#include <QPointer>

namespace Tessaline {

// The backend-managed app connections: the integration catalogue, the
// connected accounts and the agent actions the backend holds for review, all
// reached with the account session's bearer token. Main thread.
//
// For now it only carries the account session that its requests will be
// made under; the catalogue, the accounts and the reviewed actions arrive
// with the integrations' own work.
class ManagedIntegrations : public QObject
{
    Q_OBJECT
public:
    explicit ManagedIntegrations(AuthStore &auth, QObject *parent = nullptr);
    ~ManagedIntegrations() override;

    // Nothing once the account store is gone.
    [[nodiscard]] AuthStore *auth() const { return m_auth; }

private:
    QPointer<AuthStore> m_auth;
};

} // namespace Tessaline
