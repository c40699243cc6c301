#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>
#include <variant>

namespace Tessaline {

namespace Selection {
Q_NAMESPACE
QML_NAMED_ELEMENT(SelectionAssistPhases)

// The kind of the bar's phase, as the notch and the bar's view tell them
// apart (SelectionAssistPhase holds the payloads).
enum class SelectionAssistPhaseKind { hidden, actions, rewriteOptions, voiceRewrite, working, failed };
Q_ENUM_NS(SelectionAssistPhaseKind)

} // namespace Selection

using Selection::SelectionAssistPhaseKind;

// The tones a selection can be rewritten in, in the order the bar offers
// them.
enum class RewriteTone { funny, professional, bro };

namespace RewriteTones {
inline constexpr std::array<RewriteTone, 3> allCases{RewriteTone::funny, RewriteTone::professional, RewriteTone::bro};
[[nodiscard]] QString rawValue(RewriteTone tone);
// Exactly "funny", "professional" or "bro"; nothing for any other text.
[[nodiscard]] std::optional<RewriteTone> fromRawValue(const QString &value);
// The instruction for the compose agent.
[[nodiscard]] QString instruction(RewriteTone tone);
// The instruction for a second, different attempt after `rejected`.
[[nodiscard]] QString againInstruction(RewriteTone tone, const QString &rejected);
} // namespace RewriteTones

// How to rewrite: in a tone, or as the user described it (spoken).
struct RewriteStyle
{
    std::variant<RewriteTone, QString> value;

    [[nodiscard]] static RewriteStyle tone(RewriteTone tone) { return RewriteStyle{tone}; }
    [[nodiscard]] static RewriteStyle custom(QString request) { return RewriteStyle{std::move(request)}; }
    [[nodiscard]] std::optional<RewriteTone> toneValue() const;
    // The user's own request; nothing for a tone.
    [[nodiscard]] std::optional<QString> customRequest() const;
    // The instruction sent to the compose agent.
    [[nodiscard]] QString instruction() const;
    // The tone's raw value, or "custom".
    [[nodiscard]] QString logName() const;

    friend bool operator==(const RewriteStyle &, const RewriteStyle &) = default;
};

// What a running compose request does with the selection.
struct SelectionAssistTask
{
    // Nothing: a summary.
    std::optional<RewriteStyle> rewriting;

    [[nodiscard]] static SelectionAssistTask summarizing() { return {}; }
    [[nodiscard]] static SelectionAssistTask rewrite(RewriteStyle style) { return {std::move(style)}; }
    [[nodiscard]] bool isSummarizing() const { return !rewriting.has_value(); }

    friend bool operator==(const SelectionAssistTask &, const SelectionAssistTask &) = default;
};

// The state of the selection bar: `working` carries its task, `failed` the
// message shown. Equality is full (task, style and message included).
struct SelectionAssistPhase
{
    using Kind = SelectionAssistPhaseKind;

    Kind kind = Kind::hidden;
    std::optional<SelectionAssistTask> task;
    QString message;

    [[nodiscard]] static SelectionAssistPhase hidden() { return {Kind::hidden, std::nullopt, {}}; }
    [[nodiscard]] static SelectionAssistPhase actions() { return {Kind::actions, std::nullopt, {}}; }
    [[nodiscard]] static SelectionAssistPhase rewriteOptions() { return {Kind::rewriteOptions, std::nullopt, {}}; }
    [[nodiscard]] static SelectionAssistPhase voiceRewrite() { return {Kind::voiceRewrite, std::nullopt, {}}; }
    [[nodiscard]] static SelectionAssistPhase working(SelectionAssistTask task) { return {Kind::working, std::move(task), {}}; }
    [[nodiscard]] static SelectionAssistPhase failed(QString message) { return {Kind::failed, std::nullopt, std::move(message)}; }

    // Whether the bar may move from `from` to `to`. Moves it does not allow
    // are logged as faults (and made all the same).
    [[nodiscard]] static bool allows(const SelectionAssistPhase &from, const SelectionAssistPhase &to);
    // The phase's name in the log ("working(rewrite bro)"; a failure without
    // its message).
    [[nodiscard]] QString description() const;

    friend bool operator==(const SelectionAssistPhase &, const SelectionAssistPhase &) = default;
};

// Whether a selection deserves the bar at all.
namespace SelectionPolicy {
// No for fewer than three characters, for text without a letter, mark or
// digit, and for a single word that is a link as a whole.
[[nodiscard]] bool offersActions(const QString &text);
} // namespace SelectionPolicy

} // namespace Tessaline
