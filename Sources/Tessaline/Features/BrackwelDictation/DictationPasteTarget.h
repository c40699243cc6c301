#pragma once

#include "Platform/Accessibility.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/BrackwelDictation/DictationWritingStyle.h"
#include "Tessaline/Features/BrackwelDictation/PasteboardSnapshot.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

namespace Platform {
class DesktopWindows;
class Pasteboard;
class PrivacyAccess;
class SyntheticKeys;
struct DesktopApplication;
} // namespace Platform

struct SelectionReading;

// Where a text written on the user's behalf goes, and how it gets there.
//
// A target is captured when the user acts (the dictation key goes down, a
// selection is read in another application) and used seconds later, when
// the text is ready: it pastes into exactly that place, or refuses. Delivery
// always goes through the clipboard and a synthetic paste keystroke (Ctrl+V,
// Ctrl+Shift+V in a terminal); the user's clipboard is saved first and
// written back afterwards on every path.
//
// A target is a value: copied freely and never refreshed. Its operations run
// on the main thread; every wait is an asynchronous sleep on the clock, so
// the event loop keeps serving the clipboard to the application that pastes
// it. Nothing is shown to the user from here: failures are log lines and an
// absent or false result, and dictated or selected texts are logged only as
// their lengths.
struct DictationPasteTarget
{
    // What every target works through: the desktop's facilities and what
    // belongs to the whole run. One, owned by the application delegate.
    class Desktop
    {
    public:
        struct Services
        {
            Clock &clock;
            Platform::PrivacyAccess &privacy;
            Platform::Accessibility &accessibility;
            Platform::Pasteboard &pasteboard;
            Platform::SyntheticKeys &keys;
            Platform::DesktopWindows &windows;
        };

        // `ownPid` is this program's process.
        Desktop(Services services, qint64 ownPid);

        Services services;
        const qint64 ownPid;
        // Offers the guide to the accessibility permission (the delegate's
        // PermissionSetupHelper); nothing happens without it.
        std::function<void()> offerAccessibility;
        // The processes on which a selection reading has already asked for
        // the whole accessibility tree; kept for the whole run.
        QSet<qint64> nudgedForSelection;
    };

    // The text that was selected in the target application.
    struct TextSelection
    {
        // Exactly as read, not trimmed.
        QString text;
        // Where it stood in the element's text, in UTF-16 units; both or
        // neither.
        std::optional<qsizetype> location;
        std::optional<qsizetype> length;
        friend bool operator==(const TextSelection &, const TextSelection &) = default;
    };

    // A paste in progress: the clipboard as the user had it, and whether
    // there is anywhere to paste (false: show the text instead). Every plan
    // goes to commit() exactly once, which gives the clipboard back.
    struct PastePlan
    {
        PasteboardSnapshot snapshot;
        bool canPaste = false;
    };

    static constexpr Duration focusRetryPause = seconds(0.1);
    static constexpr Duration activationWait = seconds(0.2);
    static constexpr Duration focusSettleWait = seconds(0.08);
    static constexpr Duration copyProbeWait = seconds(0.15);
    static constexpr Duration pasteWait = seconds(0.35);
    // After the paste wait, how long an application that has not read the
    // clipboard yet is waited for, looking this often.
    static constexpr Duration pasteReadLimit = seconds(1.5);
    static constexpr Duration pasteReadPoll = seconds(0.05);
    static inline const QString probeSentinelPrefix = QStringLiteral("Tessaline.Selection.");
    // The name a selection reading gives an application that has none.
    static inline const QString unnamedApplication = QStringLiteral("this app");

    qint64 pid = 0;
    DictationWritingStyle writingStyle = DictationWritingStyle::standard;
    std::optional<TextSelection> selection;
    // Whether the focused element takes text (without a readable focused
    // element: whether the application's Paste item is enabled).
    bool selectionIsEditable = false;
    // The focused element when a selection was read; never set by capture().
    Platform::AccessibleElementRef focusedElement;
    std::shared_ptr<Desktop> desktop;

    // The target for a dictation about to start; nothing when accessibility
    // is not granted (with `promptForAccessibility`, the guide is offered),
    // no application is in front, or this program is in front and nothing
    // is selected in it.
    [[nodiscard]] static std::optional<DictationPasteTarget> capture(std::shared_ptr<Desktop> desktop,
                                                                     bool promptForAccessibility);
    // What is selected in the front application now.
    [[nodiscard]] static SelectionReading selectionSnapshot(std::shared_ptr<Desktop> desktop);

    // Saves the clipboard, puts the placeholder on it and decides whether
    // there is anywhere to paste. No plan only when accessibility is not
    // granted or the captured selection is not editable.
    [[nodiscard]] QCoro::Task<std::optional<PastePlan>> prepare(QString placeholder) const;
    // Pastes `text` into the target and gives the plan's clipboard back;
    // true only when the paste keystroke was posted. An empty text only
    // gives the clipboard back. `targeted` posts only while the target's
    // window is the active one; `acceptingCurrentSelection` lets a selection
    // that no longer matches the recorded one be replaced anyway.
    [[nodiscard]] QCoro::Task<bool> commit(QString text, PastePlan plan, bool acceptingCurrentSelection,
                                           bool targeted) const;
    // Brings the target to the front and replaces its selection with `text`;
    // true when it was pasted.
    [[nodiscard]] QCoro::Task<bool> replaceSelection(QString text, bool explicitRequest) const;

    // Two selected texts are the same when they are equal or have the same
    // words: white space (its amount, kind and place) aside, but not case or
    // punctuation.
    [[nodiscard]] static bool sameSelectedText(const QString &a, const QString &b);
    // Whether the element takes typed text: one of the text roles, or a
    // value it says can be edited (unless it is a slider).
    [[nodiscard]] static bool isEditableTextElement(Platform::Accessibility &accessibility,
                                                    const Platform::AccessibleElementRef &element, bool verbose);
    // The non-blank selection of the process's focused element; never read
    // from a password field.
    [[nodiscard]] static std::optional<TextSelection> selectionIn(Platform::Accessibility &accessibility, qint64 pid);

private:
    static bool accessibilityTrusted(const Desktop &desktop, bool prompt);
    static std::optional<Platform::DesktopApplication> frontmost(const Desktop &desktop);
    static std::optional<QString> currentSelectedText(Platform::Accessibility &accessibility,
                                                      const Platform::AccessibleElementRef &element);
    static QCoro::Task<bool> shouldPasteIntoFocus(std::shared_ptr<Desktop> desktop, qint64 fallbackPid,
                                                  bool allowOwnApp);
    static QCoro::Task<std::optional<PastePlan>> preparing(DictationPasteTarget target, QString placeholder);
    static QCoro::Task<bool> committing(DictationPasteTarget target, QString text, PastePlan plan,
                                        bool acceptingCurrentSelection, bool targeted);
    static QCoro::Task<bool> ensureSelection(DictationPasteTarget target, bool acceptingCurrentSelection);
    static QCoro::Task<std::optional<QString>> copyCurrentSelection(std::shared_ptr<Desktop> desktop);
    static QCoro::Task<bool> postPaste(std::shared_ptr<Desktop> desktop, bool terminal);
    static QCoro::Task<void> restoreFocus(DictationPasteTarget target);
    static QCoro::Task<bool> replacing(DictationPasteTarget target, QString text, bool explicitRequest);
};

// What selectionSnapshot() read.
struct SelectionReading
{
    enum class Kind {
        // A non-blank selection: `target` is complete, with its selection and
        // focused element; `appName` is the application's name.
        selected,
        // This program is in front, the focus is a password field, or no
        // selection could be read from the focused element.
        nothingSelected,
        // Accessibility is not granted, no application is in front, or its
        // focused element cannot be read.
        unreadable,
    };
    Kind kind = Kind::unreadable;
    std::optional<DictationPasteTarget> target;
    QString appName;
};

} // namespace Tessaline
