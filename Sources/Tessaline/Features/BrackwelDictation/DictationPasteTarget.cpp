#include "Tessaline/Features/BrackwelDictation/DictationPasteTarget.h"

#include "Platform/DesktopWindows.h"
#include "Platform/Pasteboard.h"
#include "Platform/PrivacyAccess.h"
#include "Platform/SyntheticKeys.h"
#include "Tessaline/Core/Logging.h"

#include <QGuiApplication>
#include <QUuid>

TESSALINE_LOGGING_CATEGORY(lcPasteTarget, "DictationPasteTarget")

namespace Tessaline {

namespace {

using Platform::Accessibility;
using Platform::AccessibleElementRef;
using Role = Platform::Accessibility::Role;

QString roleName(const std::optional<Role> &role)
{
    if (!role)
        return QStringLiteral("nil");
    switch (*role) {
    case Role::passwordText: return QStringLiteral("passwordText");
    case Role::entry: return QStringLiteral("entry");
    case Role::text: return QStringLiteral("text");
    case Role::comboBox: return QStringLiteral("comboBox");
    case Role::slider: return QStringLiteral("slider");
    case Role::other: return QStringLiteral("other");
    case Role::pushButton: return QStringLiteral("pushButton");
    }
    return QStringLiteral("nil");
}

bool isPasswordField(Accessibility &accessibility, const AccessibleElementRef &element)
{
    return element && accessibility.role(element) == Role::passwordText;
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// The pieces between white space (line ends included).
QStringList wordsOf(const QString &text)
{
    QStringList words;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (!space && start < 0)
            start = i;
        else if (space && start >= 0) {
            words << text.sliced(start, i - start);
            start = -1;
        }
    }
    return words;
}

// A text pasted into a terminal never ends in a line break, which would run
// it as a command.
QString withoutTrailingLineBreaks(QString text)
{
    while (!text.isEmpty() && (text.back() == u'\n' || text.back() == u'\r'))
        text.chop(1);
    return text;
}

qsizetype lengthOrNone(const std::optional<QString> &text)
{
    return text ? text->size() : -1;
}

} // namespace

DictationPasteTarget::Desktop::Desktop(Services services, qint64 ownPid) : services(services), ownPid(ownPid) {}

bool DictationPasteTarget::accessibilityTrusted(const Desktop &desktop, bool prompt)
{
    const bool trusted = desktop.services.privacy.status(Platform::PrivacyAccess::Kind::accessibility)
        == Platform::PrivacyAccess::Status::granted;
    if (prompt && !trusted && desktop.offerAccessibility)
        desktop.offerAccessibility();
    return trusted;
}

std::optional<Platform::DesktopApplication> DictationPasteTarget::frontmost(const Desktop &desktop)
{
    return desktop.services.windows.frontmostApplication();
}

std::optional<DictationPasteTarget> DictationPasteTarget::capture(std::shared_ptr<Desktop> desktop,
                                                                  bool promptForAccessibility)
{
    if (!accessibilityTrusted(*desktop, promptForAccessibility)) {
        qCInfo(lcPasteTarget) << "capture: REJECTED — Accessibility not trusted";
        return std::nullopt;
    }
    const std::optional<Platform::DesktopApplication> app = frontmost(*desktop);
    if (!app) {
        qCInfo(lcPasteTarget) << "capture: REJECTED — no frontmost application";
        return std::nullopt;
    }
    qCInfo(lcPasteTarget).noquote() << QStringLiteral("capture: target app = %1 (%2) — warming AX tree")
                                           .arg(app->name, app->identity.isEmpty() ? QStringLiteral("?") : app->identity);
    Accessibility &accessibility = desktop->services.accessibility;
    const AccessibleElementRef focused = accessibility.focusedElement(app->pid);
    if (!focused)
        accessibility.exposeFullTree(app->pid);
    const std::optional<TextSelection> selection = selectionIn(accessibility, app->pid);
    if (app->pid == desktop->ownPid && !selection) {
        qCInfo(lcPasteTarget) << "capture: REJECTED — frontmost app is Tessaline itself with no selection";
        return std::nullopt;
    }

    DictationPasteTarget target;
    target.pid = app->pid;
    target.writingStyle = detectWritingStyle(app->identity, app->name);
    target.selection = selection;
    if (const AccessibleElementRef now = accessibility.focusedElement(app->pid))
        target.selectionIsEditable = isEditableTextElement(accessibility, now, false);
    else
        target.selectionIsEditable = accessibility.pasteMenuItemEnabled(app->pid) == true;
    target.desktop = std::move(desktop);
    return target;
}

SelectionReading DictationPasteTarget::selectionSnapshot(std::shared_ptr<Desktop> desktop)
{
    if (!accessibilityTrusted(*desktop, false))
        return {SelectionReading::Kind::unreadable, std::nullopt, {}};
    const std::optional<Platform::DesktopApplication> app = frontmost(*desktop);
    if (!app)
        return {SelectionReading::Kind::unreadable, std::nullopt, {}};
    if (app->pid == desktop->ownPid)
        return {SelectionReading::Kind::nothingSelected, std::nullopt, {}};
    Accessibility &accessibility = desktop->services.accessibility;
    const AccessibleElementRef focused = accessibility.focusedElement(app->pid);
    if (!focused) {
        accessibility.exposeFullTree(app->pid);
        return {SelectionReading::Kind::unreadable, std::nullopt, {}};
    }
    // Nothing is ever read from a password field.
    if (isPasswordField(accessibility, focused))
        return {SelectionReading::Kind::nothingSelected, std::nullopt, {}};
    const std::optional<TextSelection> selection = selectionIn(accessibility, app->pid);
    if (!selection) {
        if (!desktop->nudgedForSelection.contains(app->pid)) {
            desktop->nudgedForSelection.insert(app->pid);
            accessibility.exposeFullTree(app->pid);
        }
        return {SelectionReading::Kind::nothingSelected, std::nullopt, {}};
    }
    DictationPasteTarget target;
    target.pid = app->pid;
    target.writingStyle = detectWritingStyle(app->identity, app->name);
    target.selection = selection;
    target.selectionIsEditable = isEditableTextElement(accessibility, focused, false);
    target.focusedElement = focused;
    target.desktop = std::move(desktop);
    return {SelectionReading::Kind::selected, std::move(target), app->name.isEmpty() ? unnamedApplication : app->name};
}

std::optional<DictationPasteTarget::TextSelection> DictationPasteTarget::selectionIn(Accessibility &accessibility,
                                                                                   qint64 pid)
{
    const AccessibleElementRef focused = accessibility.focusedElement(pid);
    if (!focused || isPasswordField(accessibility, focused))
        return std::nullopt;
    const std::optional<Accessibility::TextRange> range = accessibility.selectedRange(focused);
    const std::optional<QString> selected = accessibility.selectedText(focused);
    std::optional<QString> candidate;
    if (selected && (!selected->isEmpty() || !range)) {
        candidate = selected;
    } else if (range) {
        candidate = selected;
        if (range->location >= 0 && range->length >= 1) {
            const std::optional<QString> value = accessibility.valueText(focused);
            if (value && value->size() >= range->location + range->length)
                candidate = value->sliced(range->location, range->length);
        }
    }
    if (!candidate || isBlank(*candidate))
        return std::nullopt;
    TextSelection selection{*candidate, std::nullopt, std::nullopt};
    if (range) {
        selection.location = range->location;
        selection.length = range->length;
    }
    return selection;
}

std::optional<QString> DictationPasteTarget::currentSelectedText(Accessibility &accessibility,
                                                                 const AccessibleElementRef &element)
{
    if (isPasswordField(accessibility, element))
        return std::nullopt;
    if (const std::optional<QString> selected = accessibility.selectedText(element); selected && !selected->isEmpty())
        return selected;
    const std::optional<Accessibility::TextRange> range = accessibility.selectedRange(element);
    if (!range || range->location < 0 || range->length < 1)
        return std::nullopt;
    const std::optional<QString> value = accessibility.valueText(element);
    if (!value || value->size() < range->location + range->length)
        return std::nullopt;
    return value->sliced(range->location, range->length);
}

bool DictationPasteTarget::isEditableTextElement(Accessibility &accessibility, const AccessibleElementRef &element,
                                                 bool verbose)
{
    const std::optional<Role> role = accessibility.role(element);
    const std::optional<bool> editable = accessibility.isEditable(element);
    if (verbose)
        qCInfo(lcPasteTarget).noquote() << QStringLiteral("isEditableTextElement: role=%1 editableState=%2")
                                               .arg(roleName(role),
                                                    editable ? (*editable ? QStringLiteral("true") : QStringLiteral("false"))
                                                             : QStringLiteral("unreadable"));
    // A password field is a text field whose text is never read.
    if (role == Role::entry || role == Role::text || role == Role::comboBox || role == Role::passwordText)
        return true;
    if (editable == true)
        return role != Role::slider;
    return false;
}

bool DictationPasteTarget::sameSelectedText(const QString &a, const QString &b)
{
    return a == b || wordsOf(a) == wordsOf(b);
}

QCoro::Task<bool> DictationPasteTarget::shouldPasteIntoFocus(std::shared_ptr<Desktop> desktop, qint64 fallbackPid,
                                                             bool allowOwnApp)
{
    const std::optional<Platform::DesktopApplication> app = frontmost(*desktop);
    if (app && app->pid == desktop->ownPid && !allowOwnApp)
        co_return false;
    const qint64 pid = app ? app->pid : fallbackPid;
    Accessibility &accessibility = desktop->services.accessibility;
    AccessibleElementRef focused = accessibility.focusedElement(pid);
    if (!focused) {
        accessibility.exposeFullTree(pid);
        co_await desktop->services.clock.sleep(focusRetryPause);
        focused = accessibility.focusedElement(pid);
    }
    if (focused) {
        if (isEditableTextElement(accessibility, focused, true))
            co_return true;
        qCInfo(lcPasteTarget) << "paste: focused element positively non-editable → result pill";
        co_return false;
    }
    const std::optional<bool> pasteItem = accessibility.pasteMenuItemEnabled(pid);
    if (!pasteItem) {
        qCInfo(lcPasteTarget) << "paste: focus unresolved and no readable Paste item — pasting anyway";
        co_return true;
    }
    if (*pasteItem) {
        qCInfo(lcPasteTarget) << "paste: focus unresolved, but Edit ▸ Paste is enabled → pasting";
        co_return true;
    }
    qCInfo(lcPasteTarget) << "paste: focus unresolved and Edit ▸ Paste is disabled → result pill";
    co_return false;
}

QCoro::Task<std::optional<DictationPasteTarget::PastePlan>> DictationPasteTarget::prepare(QString placeholder) const
{
    return preparing(*this, std::move(placeholder));
}

QCoro::Task<std::optional<DictationPasteTarget::PastePlan>> DictationPasteTarget::preparing(DictationPasteTarget target,
                                                                                          QString placeholder)
{
    const std::shared_ptr<Desktop> desktop = target.desktop;
    if (!desktop || !accessibilityTrusted(*desktop, false))
        co_return std::nullopt;
    if (target.selection && !target.selectionIsEditable)
        co_return std::nullopt;
    Platform::Pasteboard &pasteboard = desktop->services.pasteboard;
    PastePlan plan;
    plan.snapshot = PasteboardSnapshot::capture(pasteboard);
    pasteboard.clear();
    pasteboard.setText(placeholder);
    const std::optional<Platform::DesktopApplication> app = frontmost(*desktop);
    if (target.selection && app && app->pid == target.pid)
        plan.canPaste = true;
    else
        plan.canPaste = co_await shouldPasteIntoFocus(desktop, target.pid, target.selection.has_value());
    if (!plan.canPaste)
        qCInfo(lcPasteTarget) << "prepare: nowhere to paste → result pill";
    co_return plan;
}

QCoro::Task<bool> DictationPasteTarget::commit(QString text, PastePlan plan, bool acceptingCurrentSelection,
                                               bool targeted) const
{
    return committing(*this, std::move(text), std::move(plan), acceptingCurrentSelection, targeted);
}

QCoro::Task<bool> DictationPasteTarget::committing(DictationPasteTarget target, QString text, PastePlan plan,
                                                   bool acceptingCurrentSelection, bool targeted)
{
    const std::shared_ptr<Desktop> desktop = target.desktop;
    if (!desktop)
        co_return false;
    Platform::Pasteboard &pasteboard = desktop->services.pasteboard;
    if (isBlank(text) || !plan.canPaste) {
        plan.snapshot.restore(pasteboard);
        co_return false;
    }
    if (target.selection) {
        const bool unchanged = co_await ensureSelection(target, acceptingCurrentSelection);
        if (!unchanged) {
            qCInfo(lcPasteTarget) << "commit: original selection changed — refusing wrong-range replacement";
            plan.snapshot.restore(pasteboard);
            co_return false;
        }
    }
    // X11 cannot post keys to one process: a targeted paste goes only while
    // the target's window is the active one.
    const std::optional<Platform::DesktopApplication> app = frontmost(*desktop);
    if (targeted && (!app || app->pid != target.pid)) {
        qCInfo(lcPasteTarget) << "commit: target app is no longer frontmost";
        plan.snapshot.restore(pasteboard);
        co_return false;
    }
    const bool terminal = app && Platform::SyntheticKeys::isTerminal(app->windowClass);
    pasteboard.clear();
    pasteboard.setText(terminal ? withoutTrailingLineBreaks(text) : text);
    const bool posted = co_await postPaste(desktop, terminal);
    plan.snapshot.restore(pasteboard);
    co_return posted;
}

QCoro::Task<bool> DictationPasteTarget::ensureSelection(DictationPasteTarget target, bool acceptingCurrentSelection)
{
    const std::shared_ptr<Desktop> desktop = target.desktop;
    Accessibility &accessibility = desktop->services.accessibility;
    const TextSelection &recorded = *target.selection;
    const std::optional<Platform::DesktopApplication> app = frontmost(*desktop);
    if (!app || app->pid != target.pid) {
        qCInfo(lcPasteTarget) << "commit: target app is no longer frontmost";
        co_return false;
    }
    const AccessibleElementRef current = accessibility.focusedElement(target.pid);
    const AccessibleElementRef primary = target.focusedElement ? target.focusedElement : current;
    std::optional<QString> axText;
    for (const AccessibleElementRef &candidate : {target.focusedElement, current}) {
        if (candidate && (axText = currentSelectedText(accessibility, candidate)))
            break;
    }
    if (axText && sameSelectedText(*axText, recorded.text))
        co_return true;

    const std::optional<QString> copied = co_await copyCurrentSelection(desktop);
    if (copied && sameSelectedText(*copied, recorded.text)) {
        qCInfo(lcPasteTarget) << "commit: original selection verified through the PRIMARY selection";
        co_return true;
    }

    if (recorded.location && recorded.length && *recorded.location >= 0 && *recorded.length >= 1 && primary) {
        const qsizetype location = *recorded.location;
        const qsizetype length = *recorded.length;
        const std::optional<QString> value = accessibility.valueText(primary);
        if (value && value->size() >= location + length
            && sameSelectedText(value->sliced(location, length), recorded.text)) {
            accessibility.grabFocus(primary);
            if (accessibility.setSelectedRange(primary, {location, length})) {
                qCInfo(lcPasteTarget) << "commit: original range selected again";
                co_return true;
            }
        }
    }

    if (acceptingCurrentSelection && ((axText && !isBlank(*axText)) || (copied && !isBlank(*copied)))) {
        qCInfo(lcPasteTarget) << "commit: replacing the current selection on explicit request";
        co_return true;
    }
    qCInfo(lcPasteTarget).noquote()
        << QStringLiteral("commit: selection mismatch original=%1 ax=%2 copy=%3 focusedRole=%4 recorded=%5 notchKey=%6")
               .arg(recorded.text.size())
               .arg(lengthOrNone(axText))
               .arg(lengthOrNone(copied))
               .arg(current ? roleName(accessibility.role(current)) : QStringLiteral("none"))
               .arg(target.focusedElement ? 1 : 0)
               .arg(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QGuiApplication::focusWindow() ? 1 : 0);
    co_return false;
}

QCoro::Task<std::optional<QString>> DictationPasteTarget::copyCurrentSelection(std::shared_ptr<Desktop> desktop)
{
    // No Ctrl+C: it would interrupt the program running in a terminal. The
    // selection X11 keeps (PRIMARY) is what the application has selected;
    // the sentinel on the clipboard tells a clipboard manager that mirrors
    // the clipboard into PRIMARY apart from a real selection.
    Platform::Pasteboard &pasteboard = desktop->services.pasteboard;
    const PasteboardSnapshot snapshot = PasteboardSnapshot::capture(pasteboard);
    const QString sentinel = probeSentinelPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    pasteboard.clear();
    pasteboard.setText(sentinel);
    co_await desktop->services.clock.sleep(copyProbeWait);
    std::optional<QString> selected = pasteboard.selectedText();
    if (selected && (selected->isEmpty() || *selected == sentinel))
        selected.reset();
    snapshot.restore(pasteboard);
    co_return selected;
}

QCoro::Task<bool> DictationPasteTarget::postPaste(std::shared_ptr<Desktop> desktop, bool terminal)
{
    if (!accessibilityTrusted(*desktop, false))
        co_return false;
    const Platform::SyntheticKeys::Chord chord =
        terminal ? Platform::SyntheticKeys::Chord::terminalPaste : Platform::SyntheticKeys::Chord::paste;
    Platform::Pasteboard &pasteboard = desktop->services.pasteboard;
    Clock &clock = desktop->services.clock;
    const quint64 readsBefore = pasteboard.readsByOthers();
    if (!desktop->services.keys.post(chord))
        co_return false;
    // The application reads the clipboard from us while we wait. One that
    // has not read it by then (busy, or slow to take the keys) gets a
    // little longer, so that it never pastes the user's own clipboard,
    // which comes back right after.
    co_await clock.sleep(pasteWait);
    const Duration giveUp = clock.continuousNow() + pasteReadLimit;
    while (pasteboard.readsByOthers() == readsBefore && clock.continuousNow() < giveUp)
        co_await clock.sleep(pasteReadPoll);
    if (pasteboard.readsByOthers() == readsBefore)
        qCInfo(lcPasteTarget) << "paste: the application did not read the clipboard in time";
    co_return true;
}

QCoro::Task<void> DictationPasteTarget::restoreFocus(DictationPasteTarget target)
{
    const std::shared_ptr<Desktop> desktop = target.desktop;
    const std::optional<Platform::DesktopApplication> app = frontmost(*desktop);
    if (!app || app->pid != target.pid) {
        desktop->services.windows.activateApplication(target.pid);
        co_await desktop->services.clock.sleep(activationWait);
    }
    if (target.focusedElement) {
        desktop->services.accessibility.grabFocus(target.focusedElement);
        co_await desktop->services.clock.sleep(focusSettleWait);
    }
}

QCoro::Task<bool> DictationPasteTarget::replaceSelection(QString text, bool explicitRequest) const
{
    return replacing(*this, std::move(text), explicitRequest);
}

QCoro::Task<bool> DictationPasteTarget::replacing(DictationPasteTarget target, QString text, bool explicitRequest)
{
    if (!target.desktop)
        co_return false;
    co_await restoreFocus(target);
    const std::optional<PastePlan> plan = co_await preparing(target, target.selection ? target.selection->text : text);
    if (!plan) {
        qCInfo(lcPasteTarget) << "replace: no paste plan";
        co_return false;
    }
    const bool pasted = co_await committing(target, text, *plan, explicitRequest, true);
    const std::optional<Platform::DesktopApplication> app = frontmost(*target.desktop);
    const QString identity = app && app->pid == target.pid && !app->identity.isEmpty() ? app->identity : QStringLiteral("?");
    qCInfo(lcPasteTarget).noquote() << QStringLiteral("replace: %1 in %2 (explicit=%3)")
                                           .arg(pasted ? QStringLiteral("pasted over the selection")
                                                       : QStringLiteral("not placed"),
                                                identity)
                                           .arg(explicitRequest ? 1 : 0);
    co_return pasted;
}

} // namespace Tessaline
