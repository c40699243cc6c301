// The dictation: its way into other applications, the caret pill, the
// dictation model and its callbacks.

#include "Tessaline/App/Assemblies.h"

#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/App/DelegateSupport.h"
#include "Tessaline/Settings/Window/ImmersiveSettingsController.h"
#include "Tessaline/App/OwnKeystrokes.h"
#include "Tessaline/Features/BrackwelDictation/BrackwelDictationViewModel.h"
#include "Tessaline/Features/BrackwelDictation/CaretLocator.h"
#include "Tessaline/Features/BrackwelDictation/CaretPillController.h"
#include <QCoreApplication>
#include <QPointer>
#include "Platform/Linux/DesktopPrivacyAccess.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Speech/SpeechEngines.h"
#include "Tessaline/Features/BrackwelDictation/LocalCleanupRuntime.h"
#include "Tessaline/Features/BrackwelDictation/LocalDictationSetup.h"
#include "Tessaline/Features/Media/VolumeDucker.h"
#include "Tessaline/Features/Onboarding/PermissionSetupHelper.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Notch/NotchWindow.h"

namespace Tessaline {

using namespace DelegateSupport;

void DictationAssembly::build(AppDelegate &app)
{
    // The dictation's way into other applications.
    app.m_ownKeys = std::make_unique<OwnKeystrokes>(*app.m_services.keys, *app.m_services.input, app.clock());
    app.m_dictationDesktop = std::make_shared<DictationPasteTarget::Desktop>(
        DictationPasteTarget::Desktop::Services{app.clock(), *app.m_privacyAccess, *app.m_services.accessibility,
                                                *app.m_services.pasteboard, *app.m_ownKeys, *app.m_services.windows},
        QCoreApplication::applicationPid());
    app.m_dictationDesktop->offerAccessibility = [self = QPointer<AppDelegate>(&app)] {
        if (self)
            self->m_permissionHelper->offer(PermissionSetupKind::accessibility);
    };
    const std::function<QPointF()> pointer = app.pointer();
    app.m_caretLocator = std::make_unique<CaretLocator>(CaretLocator::Services{
        *app.m_privacyAccess, *app.m_services.accessibility, *app.m_services.windows, *app.m_services.displays, pointer});
    app.m_caretPill = std::make_unique<CaretPillController>(
        CaretPillController::Services{app.clock(), *app.m_caretLocator, *app.m_services.windows, *app.m_services.displays});
    // The dictation controller prepares the local models as it is made.
    app.m_brackwel = std::make_unique<BrackwelDictationViewModel>(BrackwelDictationViewModel::Services{
        .clock = app.clock(),
        .engines = *app.m_speechEngines,
        .defaults = app.defaults(),
        .setup = app.m_localDictationSetup.get(),
        .clean = [runtime = app.m_cleanupRuntime.get()](QString text) { return runtime->clean(std::move(text)); },
        .caretPill = app.m_caretPill.get(),
        .analytics = app.m_analytics.get(),
        .http = app.m_http.get(),
        .pasteboard = app.m_services.pasteboard.get(),
    });
}

void DictationAssembly::connect(AppDelegate &app)
{
    const QPointer<AppDelegate> self(&app);
    BrackwelDictationViewModel &dictation = *app.m_brackwel;
    dictation.onRequestShow = [self] {
        if (!self)
            return;
        self->m_viewModel->open(false);
        if (self->m_window)
            self->m_window->orderFrontRegardless();
    };
    dictation.onRequestHide = [self] {
        if (self)
            self->m_viewModel->close();
    };
    dictation.onListeningEnded = [self] {
        if (self)
            self->m_ducker->restore();
    };
    dictation.onInsertOnboardingPractice = [self](const QString &text) {
        return self && self->m_productOnboarding->insertPracticeText(text);
    };
    // Dictated text goes into the settings window's feedback note when its
    // page takes it.
    dictation.onInsertSettingsFeedback = [self](QString text) -> QCoro::Task<bool> {
        if (!self || !self->m_settingsController)
            co_return false;
        QCoro::Task<bool> inserting = self->m_settingsController->insertDictationIntoFeedback(std::move(text));
        co_return co_await std::move(inserting);
    };
    dictation.isSettingsFeedbackActive = [self] {
        return self && self->m_settingsController && self->m_settingsController->isFeedbackNoteVisible();
    };
    dictation.onSearch = [self](const QString &text) {
        if (self)
            self->searchFromBrackwel(text);
    };
}

void AppDelegate::searchFromBrackwel(const QString &text)
{
    if (!requireAuthenticatedUser())
        return;
    const QString question = text.trimmed();
    if (question.isEmpty())
        return;
    m_ducker->restore();
    m_brackwel->cancel(true);
    m_conversation->cancel();
    m_conversation->setInputText(question);
    m_conversation->markInteraction();
    m_viewModel->open(false);
    if (m_window)
        m_window->makeKeyAndOrderFront();
    m_conversation->send(false);
}

} // namespace Tessaline
