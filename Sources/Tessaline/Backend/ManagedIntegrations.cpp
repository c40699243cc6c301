#include "Tessaline/Backend/ManagedIntegrations.h"

#include "Tessaline/Backend/AuthStore.h"

namespace Tessaline {

ManagedIntegrations::ManagedIntegrations(AuthStore &auth, QObject *parent) : QObject(parent), m_auth(&auth) {}

ManagedIntegrations::~ManagedIntegrations() = default;

} // namespace Tessaline
