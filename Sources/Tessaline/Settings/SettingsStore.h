#pragma once

#include "Platform/GlobalInput.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace Tessaline {

class Preferences;

// The core preference keys. Every subsystem reads these names; the defaults
// below are registered at every launch before anything reads a key.
namespace DefaultsKey {
inline const QString notchEnabled = QStringLiteral("Tessaline.notchEnabled");
inline const QString mediaEnabled = QStringLiteral("Tessaline.mediaEnabled");
inline const QString fileContextEnabled = QStringLiteral("Tessaline.fileContextEnabled");
inline const QString speakResponses = QStringLiteral("Tessaline.speakResponses");
inline const QString ttsVoice = QStringLiteral("Tessaline.ttsVoice");
inline const QString hotkeyEnabled = QStringLiteral("Tessaline.hotkeyEnabled");
inline const QString appAwareWritingStyle = QStringLiteral("Tessaline.appAwareWritingStyle");
inline const QString brackwelDictatedWords = QStringLiteral("Tessaline.brackwelDictatedWords");
inline const QString brackwelSpeakingSeconds = QStringLiteral("Tessaline.brackwelSpeakingSeconds");
inline const QString brackwelSavedSeconds = QStringLiteral("Tessaline.brackwelSavedSeconds");
inline const QString brackwelDictationCount = QStringLiteral("Tessaline.brackwelDictationCount");
inline const QString clickToOpen = QStringLiteral("Tessaline.clickToOpen");
inline const QString selectionActions = QStringLiteral("Tessaline.selectionActions");
inline const QString compactVoice = QStringLiteral("Tessaline.compactVoice");
inline const QString volumeHUDEnabled = QStringLiteral("Tessaline.volumeHUDEnabled");
inline const QString brightnessHUDEnabled = QStringLiteral("Tessaline.brightnessHUDEnabled");
inline const QString dictationTrigger = QStringLiteral("Tessaline.dictationTrigger");
inline const QString voiceSearchTrigger = QStringLiteral("Tessaline.voiceSearchTrigger");
inline const QString preferBuiltInMicrophone = QStringLiteral("Tessaline.preferBuiltInMicrophone");
inline const QString gmailSendEnabled = QStringLiteral("Tessaline.gmailSendEnabled");
inline const QString slackSendEnabled = QStringLiteral("Tessaline.slackSendEnabled");
inline const QString obsidianEnabled = QStringLiteral("Tessaline.obsidianEnabled");
inline const QString responseFont = QStringLiteral("Tessaline.responseFont");
inline const QString responseFontSize = QStringLiteral("Tessaline.responseFontSize");
inline const QString imageProvider = QStringLiteral("Tessaline.imageProvider");

// The settings window's own keys: no prefix, no registered default.
inline const QString settingsSelectedPane = QStringLiteral("settings.selectedPane");
inline const QString settingsSidebarVisible = QStringLiteral("settings.sidebarVisible");
inline const QString settingsAppearance = QStringLiteral("settings.appearance");

struct Default
{
    QString key;
    QJsonValue value;
};

// The 25 registered keys with their defaults, in registration order.
[[nodiscard]] const QList<Default> &table();

// Registers the table and rewrites a stored voice that is none of the three
// voices to the default voice. Called once per launch, after the carry-over.
void registerDefaults(Preferences &defaults);
} // namespace DefaultsKey

// Event modifier flags as the hotkey layer reports them: the function-key
// flag plus the device-dependent bits that tell left from right.
using ModifierFlags = std::uint64_t;

// The nine single modifier keys a hold-key may use, stored by case name.
// On Linux `fn`, which X11 cannot see, is the Menu key; Command, Option and
// Control are Super, Alt and Ctrl.
enum class HotkeyTrigger {
    fn,
    rightCommand,
    leftCommand,
    rightOption,
    leftOption,
    rightControl,
    leftControl,
    rightShift,
    leftShift,
};

namespace HotkeyTriggers {
inline constexpr std::array<HotkeyTrigger, 9> allCases{
    HotkeyTrigger::fn,          HotkeyTrigger::rightCommand, HotkeyTrigger::leftCommand,
    HotkeyTrigger::rightOption, HotkeyTrigger::leftOption,   HotkeyTrigger::rightControl,
    HotkeyTrigger::leftControl, HotkeyTrigger::rightShift,   HotkeyTrigger::leftShift,
};

// The trigger's key on this keyboard as every view names and draws it.
struct KeyNames
{
    // The label: "Menu", "Right Super", "Left Alt", "Right Ctrl", "Left Shift"…
    QString label;
    // The large text of a keycap: "Menu", "Super", "Alt", "Ctrl", "⇧".
    QString glyph;
    // The key's own word, printed under the glyph on a drawn keyboard:
    // "menu", "super", "alt", "control", "shift".
    QString keyWord;
    // The small word under the glyph of a single keycap, and of the
    // recorder's square keycap: "menu", or the side ("right", "Right").
    QString keycapWord;
    QString recorderWord;
};

// The one table of the triggers' keys, by trigger.
[[nodiscard]] const KeyNames &keyNames(HotkeyTrigger trigger);
// The short display text of a trigger: its key's label.
[[nodiscard]] QString shortLabel(HotkeyTrigger trigger);
// The physical key of the trigger, as the desktop's global input reports it.
[[nodiscard]] Platform::ModifierKey modifierKey(HotkeyTrigger trigger);
// The modifier flags of a set of held keys: every trigger's flag bit whose
// key is held.
[[nodiscard]] ModifierFlags flags(Platform::ModifierKeys held);
// Every trigger whose flag bit is set.
[[nodiscard]] QSet<HotkeyTrigger> heldTriggers(ModifierFlags flags);

[[nodiscard]] QString rawValue(HotkeyTrigger trigger);
// Case-sensitive: "leftControl" is a trigger, "LeftControl" is not.
[[nodiscard]] std::optional<HotkeyTrigger> fromRawValue(const QString &raw);
// The modifier-flag bit the trigger's key sets.
[[nodiscard]] ModifierFlags flagBit(HotkeyTrigger trigger);
// The one trigger whose key is the only one of the nine held, or nothing.
[[nodiscard]] std::optional<HotkeyTrigger> singleTrigger(ModifierFlags flags);
// The key's label as the user sees it, naming the key of this keyboard:
// "Menu" for fn, "Right Super", "Left Alt", "Left Ctrl", "Right Shift"…
[[nodiscard]] QString keyLabel(HotkeyTrigger trigger);
// The label of a stored trigger; a stored text that names no trigger shows
// the default trigger's ("Left Ctrl").
[[nodiscard]] QString keyLabelForStored(const QString &raw);
} // namespace HotkeyTriggers

// The voices of spoken answers: the page names them by case name, storage and
// speech output use the raw value.
enum class TTSVoice {
    azure,
    coral,
    onyx,
};

namespace TTSVoices {
inline constexpr std::array<TTSVoice, 3> allCases{TTSVoice::azure, TTSVoice::coral, TTSVoice::onyx};
[[nodiscard]] QString rawValue(TTSVoice voice);
[[nodiscard]] QString caseName(TTSVoice voice);
[[nodiscard]] std::optional<TTSVoice> fromRawValue(const QString &raw);
} // namespace TTSVoices

// Typeface styles of answer text, stored by raw value.
enum class ResponseFontStyle {
    system,
    rounded,
    mono,
};

namespace ResponseFontStyles {
[[nodiscard]] QString rawValue(ResponseFontStyle style);
[[nodiscard]] std::optional<ResponseFontStyle> fromRawValue(const QString &raw);
} // namespace ResponseFontStyles

// Carries preferences over from the application's former identifier.
namespace BundleIdentifierMigration {
inline const QString formerIdentifier = QStringLiteral("com.tessaline.app");

// Copies every key of the `from` domain that the `to` domain lacks, never
// overwriting; does nothing unless the running identifier is `to`.
void migratePreferences(Preferences &defaults, const std::optional<QString> &bundleID, const QString &from,
                        const QString &to);
} // namespace BundleIdentifierMigration

} // namespace Tessaline
