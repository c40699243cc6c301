#include "Tessaline/Features/Onboarding/PresetOnePresentation.h"

#include <QDesktopServices>

#include <algorithm>

namespace Tessaline {

namespace {

using Stage = ProductOnboardingStage;

// By declaration position: welcome, the five profile stages, access, the
// assistant's seven, the dictation's three, speed, the rewrite.
constexpr int stepByPosition[] = {0, 1, 1, 1, 1, 1, 2, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 5, 4};

} // namespace

PresetOnePresentation::PresetOnePresentation(QObject *parent) : OnboardingPresentation(parent)
{
    connect(this, &OnboardingPresentation::onboardingChanged, this, [this] {
        if (ProductOnboarding *const model = onboarding()) {
            for (const auto signal : {&ProductOnboarding::stageChanged, &ProductOnboarding::accessChanged,
                                      &ProductOnboarding::nameChanged, &ProductOnboarding::practiceTextChanged,
                                      &ProductOnboarding::rewritePracticeChanged, &ProductOnboarding::stateChanged})
                connect(model, signal, this, &PresetOnePresentation::canAdvanceChanged);
        }
        Q_EMIT canAdvanceChanged();
    });
    connect(this, &OnboardingPresentation::musicChanged, this, [this] {
        if (music())
            connect(music(), &OnboardingMusicPlayer::isMutedChanged, this, &PresetOnePresentation::musicStateChanged);
        Q_EMIT musicStateChanged();
    });
    connect(this, &OnboardingPresentation::accessibilityChanged, this, &PresetOnePresentation::movingForwardChanged);
}

int PresetOnePresentation::step(ProductOnboardingStage stage)
{
    const auto position = static_cast<std::size_t>(stage);
    return position < std::size(stepByPosition) ? stepByPosition[position] : steps;
}

int PresetOnePresentation::step() const
{
    return onboarding() ? step(onboarding()->stage()) : 0;
}

QString PresetOnePresentation::progressLabel() const
{
    return QStringLiteral("%1 of %2").arg(step()).arg(steps);
}

QString PresetOnePresentation::progressAccessibleValue() const
{
    return QStringLiteral("Step %1 of %2").arg(step()).arg(steps);
}

bool PresetOnePresentation::showsFrameRows() const
{
    return onboarding() && onboarding()->stage() != Stage::welcome;
}

bool PresetOnePresentation::showsSkip() const
{
    return onboarding() && (onboarding()->stage() == Stage::email || onboarding()->stage() == Stage::calendar);
}

bool PresetOnePresentation::showsContinue() const
{
    return onboarding() && onboarding()->stage() != Stage::assistantHotkey &&
           onboarding()->stage() != Stage::brackwelHotkey;
}

bool PresetOnePresentation::canAdvance() const
{
    ProductOnboarding *const model = onboarding();
    if (!model)
        return false;
    const auto granted = [model](ProductOnboardingAccess kind) {
        return model->access(kind) == ProductAccessState::granted;
    };
    switch (model->stage()) {
    case Stage::name:
        return !model->firstName().trimmed().isEmpty();
    case Stage::language:
        return !model->selectedLanguage().isEmpty();
    case Stage::access:
        for (const ProductOnboardingAccess kind : ProductOnboarding::requiredAccess)
            if (!granted(kind))
                return false;
        return true;
    case Stage::screenAccess:
        return granted(ProductOnboardingAccess::screenRecording);
    case Stage::brackwelPractice:
        return m_voiceReady && !model->practiceText().trimmed().isEmpty();
    case Stage::selectionRewrite:
        return model->completedLabs().contains(Stage::selectionRewrite);
    default:
        return true;
    }
}

int PresetOnePresentation::slideDirection() const
{
    if (reduceMotion())
        return 0;
    return m_movingForward ? 1 : -1;
}

void PresetOnePresentation::setVoiceReady(bool ready)
{
    if (m_voiceReady == ready)
        return;
    m_voiceReady = ready;
    Q_EMIT canAdvanceChanged();
}

QString PresetOnePresentation::musicSymbol() const
{
    return music() && music()->isMuted() ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill");
}

QString PresetOnePresentation::musicLabel() const
{
    return music() && music()->isMuted() ? QStringLiteral("Unmute background music")
                                         : QStringLiteral("Mute background music");
}

QString PresetOnePresentation::stageView() const
{
    if (!onboarding())
        return {};
    const Stage stage = onboarding()->stage();
    if (!preferenceTitle(stage).isEmpty())
        return QStringLiteral("preference");
    if (stage == Stage::screenGuide)
        return QStringLiteral("empty");
    return rawValue(stage);
}

void PresetOnePresentation::setMovingForward(bool forward)
{
    if (m_movingForward == forward)
        return;
    m_movingForward = forward;
    Q_EMIT movingForwardChanged();
}

void PresetOnePresentation::back()
{
    setMovingForward(false);
    if (onboarding())
        onboarding()->back();
}

QString PresetOnePresentation::termsSentence()
{
    const auto link = [](const QUrl &page, const QString &title) {
        return QStringLiteral("<a href=\"%1\">%2</a>").arg(page.toString(QUrl::FullyEncoded), title);
    };
    return QStringLiteral("By continuing, you accept Tessaline’s ") +
           link(termsOfServicePage, QStringLiteral("Terms of Service")) + QStringLiteral(" and ") +
           link(privacyPolicyPage, QStringLiteral("Privacy Policy")) + QStringLiteral(".");
}

bool PresetOnePresentation::openTermsLink(const QString &link)
{
    const QUrl page(link);
    if (page != termsOfServicePage && page != privacyPolicyPage)
        return false;
    return QDesktopServices::openUrl(page);
}

void PresetOnePresentation::skip()
{
    setMovingForward(true);
    if (onboarding())
        onboarding()->advance();
}

void PresetOnePresentation::advance()
{
    ProductOnboarding *const model = onboarding();
    if (!model)
        return;
    if (model->stage() == Stage::selectionRewrite) {
        if (model->isReplay())
            model->dismissReplay();
        else
            model->finish();
        return;
    }
    setMovingForward(true);
    model->advance();
}

void PresetOnePresentation::toggleMusic()
{
    // The player applies the new volume with its fade when it plays; before
    // it plays only the flag changes.
    if (music())
        music()->toggleMute();
}

void PresetOnePresentation::stageDidChange()
{
    OnboardingPresentation::stageDidChange();
    if (music())
        music()->start();
}

namespace {

QVariantMap choice(const QString &id, const QString &title, const QString &status, const QString &iconName,
                   const QString &symbolName, bool enabled, bool selected)
{
    return {{QStringLiteral("id"), id},           {QStringLiteral("title"), title},
            {QStringLiteral("status"), status},   {QStringLiteral("iconName"), iconName},
            {QStringLiteral("symbolName"), symbolName}, {QStringLiteral("enabled"), enabled},
            {QStringLiteral("selected"), selected}};
}

} // namespace

QVariantList PresetOnePresentation::mailChoices() const
{
    const QString pressed = selectedMail();
    const auto gmail = account(QStringLiteral("gmail"));
    const auto outlook = account(QStringLiteral("outlook"));
    const bool outlookOffered = managed() && std::ranges::any_of(managed()->integrations(), [](const auto &entry) {
                                    return entry.id == u"outlook" && entry.enabled;
                                });
    // Pressed, or nothing pressed yet and already connected.
    const auto selected = [&pressed](const QString &id, bool connected) {
        return pressed == id || (pressed.isEmpty() && connected);
    };
    return {
        choice(QStringLiteral("gmail"), QStringLiteral("Gmail"), gmail ? gmail->label : QStringLiteral("Connect"),
               QStringLiteral("gmail"), {}, true, selected(QStringLiteral("gmail"), gmail.has_value())),
        choice(QStringLiteral("outlook"), QStringLiteral("Outlook"),
               outlook ? outlook->label : QStringLiteral("Connect"), QStringLiteral("symbol"),
               QStringLiteral("envelope.badge.fill"), outlookOffered,
               selected(QStringLiteral("outlook"), outlook.has_value())),
    };
}

QString PresetOnePresentation::calendarStatus(ProductAccessState state, const QString &place)
{
    switch (state) {
    case ProductAccessState::granted: return place;
    case ProductAccessState::denied: return QStringLiteral("Allow again");
    default: return QStringLiteral("Allow access");
    }
}

QVariantList PresetOnePresentation::calendarChoices() const
{
    const QString pressed = selectedCalendar();
    const ProductAccessState local =
        onboarding() ? onboarding()->access(ProductOnboardingAccess::calendar) : ProductAccessState::unknown;
    const auto google = account(QStringLiteral("googlecalendar"));
    const auto outlook = account(QStringLiteral("outlook"));
    const bool outlookOffered = managed() && std::ranges::any_of(managed()->integrations(), [](const auto &entry) {
                                    return entry.id == u"outlook" && entry.enabled;
                                });
    const auto selected = [&pressed](const QString &id, bool connected) {
        return pressed == id || (pressed.isEmpty() && connected);
    };
    return {
        choice(QStringLiteral("appleCalendar"), QStringLiteral("Local Calendar"),
               calendarStatus(local, onboarding() ? onboarding()->localCalendarPlace() : QStringLiteral("On this computer")),
               QStringLiteral("appleCalendar"), {}, true,
               selected(QStringLiteral("appleCalendar"), local == ProductAccessState::granted)),
        choice(QStringLiteral("googleCalendar"), QStringLiteral("Google Calendar"),
               google ? google->label : QStringLiteral("Connect"), QStringLiteral("googleCalendar"), {}, true,
               selected(QStringLiteral("googleCalendar"), google.has_value())),
        choice(QStringLiteral("outlookCalendar"), QStringLiteral("Outlook"),
               outlook ? outlook->label : QStringLiteral("Connect"), QStringLiteral("symbol"),
               QStringLiteral("calendar.badge.clock"), outlookOffered,
               selected(QStringLiteral("outlookCalendar"), outlook.has_value())),
    };
}

const QList<PresetOnePresentation::Language> PresetOnePresentation::languages = {
    {QStringLiteral("English"), QStringLiteral("English")},
    {QStringLiteral("Hindi"), QStringLiteral("हिन्दी")},
    {QStringLiteral("Spanish"), QStringLiteral("Español")},
    {QStringLiteral("French"), QStringLiteral("Français")},
    {QStringLiteral("German"), QStringLiteral("Deutsch")},
    {QStringLiteral("Japanese"), QStringLiteral("日本語")},
    {QStringLiteral("Korean"), QStringLiteral("한국어")},
    {QStringLiteral("Portuguese"), QStringLiteral("Português")},
    {QStringLiteral("Arabic"), QStringLiteral("العربية")},
};

QList<PresetOnePresentation::Language> PresetOnePresentation::filteredLanguages(const QString &search)
{
    if (search.isEmpty())
        return languages;
    QList<Language> found;
    for (const Language &language : languages)
        if (language.name.contains(search, Qt::CaseInsensitive) || language.native.contains(search, Qt::CaseInsensitive))
            found << language;
    return found;
}

QVariantList PresetOnePresentation::filteredLanguagesList() const
{
    QVariantList list;
    for (const Language &language : filteredLanguages(m_languageSearch))
        list << QVariantMap{{QStringLiteral("name"), language.name}, {QStringLiteral("native"), language.native}};
    return list;
}

} // namespace Tessaline
