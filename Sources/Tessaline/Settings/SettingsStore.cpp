#include "Tessaline/Settings/SettingsStore.h"

#include "Tessaline/Core/Preferences.h"

namespace Tessaline {

namespace DefaultsKey {

const QList<Default> &table()
{
    static const QList<Default> defaults{
        {notchEnabled, true},
        {mediaEnabled, true},
        {fileContextEnabled, true},
        {speakResponses, true},
        {ttsVoice, QStringLiteral("Sulafat")},
        {hotkeyEnabled, true},
        {appAwareWritingStyle, true},
        {brackwelDictatedWords, qint64(0)},
        {brackwelSpeakingSeconds, 0.0},
        {brackwelSavedSeconds, 0.0},
        {brackwelDictationCount, qint64(0)},
        {clickToOpen, true},
        {selectionActions, true},
        {compactVoice, false},
        {volumeHUDEnabled, true},
        {brightnessHUDEnabled, true},
        {dictationTrigger, QStringLiteral("fn")},
        {voiceSearchTrigger, QStringLiteral("leftControl")},
        {preferBuiltInMicrophone, true},
        {gmailSendEnabled, false},
        {slackSendEnabled, false},
        {obsidianEnabled, true},
        {responseFont, QStringLiteral("system")},
        {responseFontSize, 19.0},
        {imageProvider, QStringLiteral("gemini")},
    };
    return defaults;
}

void registerDefaults(Preferences &defaults)
{
    QJsonObject registration;
    for (const Default &entry : table())
        registration.insert(entry.key, entry.value);
    defaults.registerDefaults(registration);

    // A voice of an older version (or anything else) becomes the default
    // voice; an absent key reads as the registered default and stays absent.
    if (defaults.contains(ttsVoice)) {
        const std::optional<QString> stored = defaults.stringValue(ttsVoice);
        if (stored && !TTSVoices::fromRawValue(*stored))
            defaults.setString(ttsVoice, TTSVoices::rawValue(TTSVoice::coral));
    }
}

} // namespace DefaultsKey

namespace HotkeyTriggers {

QString rawValue(HotkeyTrigger trigger)
{
    switch (trigger) {
    case HotkeyTrigger::fn: return QStringLiteral("fn");
    case HotkeyTrigger::rightCommand: return QStringLiteral("rightCommand");
    case HotkeyTrigger::leftCommand: return QStringLiteral("leftCommand");
    case HotkeyTrigger::rightOption: return QStringLiteral("rightOption");
    case HotkeyTrigger::leftOption: return QStringLiteral("leftOption");
    case HotkeyTrigger::rightControl: return QStringLiteral("rightControl");
    case HotkeyTrigger::leftControl: return QStringLiteral("leftControl");
    case HotkeyTrigger::rightShift: return QStringLiteral("rightShift");
    case HotkeyTrigger::leftShift: return QStringLiteral("leftShift");
    }
    return {};
}

std::optional<HotkeyTrigger> fromRawValue(const QString &raw)
{
    for (HotkeyTrigger trigger : allCases)
        if (rawValue(trigger) == raw)
            return trigger;
    return std::nullopt;
}

QString keyLabel(HotkeyTrigger trigger)
{
    switch (trigger) {
    case HotkeyTrigger::fn: return QStringLiteral("Menu");
    case HotkeyTrigger::rightCommand: return QStringLiteral("Right Super");
    case HotkeyTrigger::leftCommand: return QStringLiteral("Left Super");
    case HotkeyTrigger::rightOption: return QStringLiteral("Right Alt");
    case HotkeyTrigger::leftOption: return QStringLiteral("Left Alt");
    case HotkeyTrigger::rightControl: return QStringLiteral("Right Ctrl");
    case HotkeyTrigger::leftControl: return QStringLiteral("Left Ctrl");
    case HotkeyTrigger::rightShift: return QStringLiteral("Right Shift");
    case HotkeyTrigger::leftShift: return QStringLiteral("Left Shift");
    }
    return {};
}

QString keyLabelForStored(const QString &raw)
{
    return keyLabel(fromRawValue(raw).value_or(HotkeyTrigger::leftControl));
}

ModifierFlags flagBit(HotkeyTrigger trigger)
{
    switch (trigger) {
    case HotkeyTrigger::fn: return 0x800000;
    case HotkeyTrigger::rightCommand: return 0x10;
    case HotkeyTrigger::leftCommand: return 0x8;
    case HotkeyTrigger::rightOption: return 0x40;
    case HotkeyTrigger::leftOption: return 0x20;
    case HotkeyTrigger::rightControl: return 0x2000;
    case HotkeyTrigger::leftControl: return 0x1;
    case HotkeyTrigger::rightShift: return 0x4;
    case HotkeyTrigger::leftShift: return 0x2;
    }
    return 0;
}

std::optional<HotkeyTrigger> singleTrigger(ModifierFlags flags)
{
    std::optional<HotkeyTrigger> found;
    for (HotkeyTrigger trigger : allCases) {
        if ((flags & flagBit(trigger)) == 0)
            continue;
        if (found)
            return std::nullopt;
        found = trigger;
    }
    return found;
}

namespace {

KeyNames sided(HotkeyTrigger trigger, bool right, const char *glyph, const char *word)
{
    return KeyNames{
        .label = keyLabel(trigger),
        .glyph = QString::fromUtf8(glyph),
        .keyWord = QString::fromUtf8(word),
        .keycapWord = right ? QStringLiteral("right") : QStringLiteral("left"),
        .recorderWord = right ? QStringLiteral("Right") : QStringLiteral("Left"),
    };
}

} // namespace

const KeyNames &keyNames(HotkeyTrigger trigger)
{
    static const std::array<KeyNames, 9> table{
        KeyNames{
            .label = keyLabel(HotkeyTrigger::fn),
            .glyph = QStringLiteral("Menu"),
            .keyWord = QStringLiteral("menu"),
            .keycapWord = QStringLiteral("menu"),
            .recorderWord = QStringLiteral("menu"),
        },
        sided(HotkeyTrigger::rightCommand, true, "Super", "super"),
        sided(HotkeyTrigger::leftCommand, false, "Super", "super"),
        sided(HotkeyTrigger::rightOption, true, "Alt", "alt"),
        sided(HotkeyTrigger::leftOption, false, "Alt", "alt"),
        sided(HotkeyTrigger::rightControl, true, "Ctrl", "control"),
        sided(HotkeyTrigger::leftControl, false, "Ctrl", "control"),
        sided(HotkeyTrigger::rightShift, true, "⇧", "shift"),
        sided(HotkeyTrigger::leftShift, false, "⇧", "shift"),
    };
    return table[std::size_t(trigger)];
}

QString shortLabel(HotkeyTrigger trigger)
{
    return keyNames(trigger).label;
}

Platform::ModifierKey modifierKey(HotkeyTrigger trigger)
{
    using Platform::ModifierKey;
    switch (trigger) {
    case HotkeyTrigger::fn: return ModifierKey::menu;
    case HotkeyTrigger::rightCommand: return ModifierKey::rightSuper;
    case HotkeyTrigger::leftCommand: return ModifierKey::leftSuper;
    case HotkeyTrigger::rightOption: return ModifierKey::rightAlt;
    case HotkeyTrigger::leftOption: return ModifierKey::leftAlt;
    case HotkeyTrigger::rightControl: return ModifierKey::rightControl;
    case HotkeyTrigger::leftControl: return ModifierKey::leftControl;
    case HotkeyTrigger::rightShift: return ModifierKey::rightShift;
    case HotkeyTrigger::leftShift: return ModifierKey::leftShift;
    }
    return ModifierKey::menu;
}

ModifierFlags flags(Platform::ModifierKeys held)
{
    ModifierFlags result = 0;
    for (HotkeyTrigger trigger : allCases)
        if (held.testFlag(modifierKey(trigger)))
            result |= flagBit(trigger);
    return result;
}

QSet<HotkeyTrigger> heldTriggers(ModifierFlags flags)
{
    QSet<HotkeyTrigger> held;
    for (HotkeyTrigger trigger : allCases)
        if (flags & flagBit(trigger))
            held.insert(trigger);
    return held;
}

} // namespace HotkeyTriggers

namespace TTSVoices {

QString rawValue(TTSVoice voice)
{
    switch (voice) {
    case TTSVoice::azure: return QStringLiteral("Erinome");
    case TTSVoice::coral: return QStringLiteral("Sulafat");
    case TTSVoice::onyx: return QStringLiteral("Algenib");
    }
    return {};
}

QString caseName(TTSVoice voice)
{
    switch (voice) {
    case TTSVoice::azure: return QStringLiteral("azure");
    case TTSVoice::coral: return QStringLiteral("coral");
    case TTSVoice::onyx: return QStringLiteral("onyx");
    }
    return {};
}

std::optional<TTSVoice> fromRawValue(const QString &raw)
{
    for (TTSVoice voice : allCases)
        if (rawValue(voice) == raw)
            return voice;
    return std::nullopt;
}

} // namespace TTSVoices

namespace ResponseFontStyles {

QString rawValue(ResponseFontStyle style)
{
    switch (style) {
    case ResponseFontStyle::system: return QStringLiteral("system");
    case ResponseFontStyle::rounded: return QStringLiteral("rounded");
    case ResponseFontStyle::mono: return QStringLiteral("mono");
    }
    return {};
}

std::optional<ResponseFontStyle> fromRawValue(const QString &raw)
{
    for (ResponseFontStyle style : {ResponseFontStyle::system, ResponseFontStyle::rounded, ResponseFontStyle::mono})
        if (rawValue(style) == raw)
            return style;
    return std::nullopt;
}

} // namespace ResponseFontStyles

namespace BundleIdentifierMigration {

void migratePreferences(Preferences &defaults, const std::optional<QString> &bundleID, const QString &from,
                        const QString &to)
{
    if (!bundleID || *bundleID != to)
        return;
    const std::optional<QJsonObject> former = defaults.persistentDomain(from);
    if (!former || former->isEmpty())
        return;
    QJsonObject current = defaults.persistentDomain(to).value_or(QJsonObject());
    bool copied = false;
    for (auto it = former->constBegin(); it != former->constEnd(); ++it) {
        if (current.contains(it.key()))
            continue;
        current.insert(it.key(), it.value());
        copied = true;
    }
    if (copied)
        defaults.setPersistentDomain(current, to);
}

} // namespace BundleIdentifierMigration

} // namespace Tessaline
