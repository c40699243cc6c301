// The volume and brightness display.

#include "Tessaline/App/Assemblies.h"

#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/App/DelegateSupport.h"
#include "Tessaline/Features/SystemHUD/SystemHUDMonitor.h"
#include <QPointer>
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Features/BrackwelDictation/BrackwelDictationViewModel.h"
#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"

namespace Tessaline {

using namespace DelegateSupport;

void SystemHUDAssembly::build(AppDelegate &app)
{
    app.m_systemHUD = std::make_unique<SystemHUDMonitor>(&app.clock(), app.m_services.outputVolume.get(), app.m_services.backlight.get(),
                                                     app.m_services.mediaKeys.get());
}

void SystemHUDAssembly::connect(AppDelegate &app)
{
    const QPointer<AppDelegate> self(&app);
    app.m_systemHUD->onRequestShow = [self] {
        if (self)
            self->m_viewModel->open(false);
    };
    app.m_systemHUD->onRequestHide = [self] {
        if (self)
            self->m_viewModel->close();
    };
    app.m_systemHUD->canEngage = [self] { return self && self->systemHUDCanEngage(); };
}

bool AppDelegate::systemHUDCanEngage() const
{
    return m_viewModel->stance() != NotchViewModel::Stance::open && !m_onboarding->isActive()
           && !m_brackwel->isActive() && !m_conversation->isMicBusy();
}

void AppDelegate::applySystemHUDSetting()
{
    m_systemHUD->volumeEnabled = defaults().boolValue(DefaultsKey::volumeHUDEnabled);
    m_systemHUD->brightnessEnabled = defaults().boolValue(DefaultsKey::brightnessHUDEnabled);
    if (defaults().boolValue(DefaultsKey::notchEnabled) && isSignedIn()
        && (m_systemHUD->volumeEnabled || m_systemHUD->brightnessEnabled))
        m_systemHUD->start();
    else
        m_systemHUD->stop();
}

} // namespace Tessaline
