#pragma once

#include "Platform/Pasteboard.h"
#include "Tessaline/Core/Coroutines.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

class ProactiveAskVoice;
class ProductAnalytics;

// What a card holding a result written from the user's selection does with
// it: puts it in place of the selection (the card goes when it did), writes
// another version in its place, copies it, and asks about it by voice. It
// keeps the replacing and rewriting flags; the card, its result and its
// error sentence stay the engine's, reached through `Hooks`. Each use is
// counted as a result action. Main thread only.
class ProactiveSelectionResults : public QObject
{
    Q_OBJECT
public:
    using Replace = std::function<QCoro::Task<bool>(QString text)>;
    using Rewrite = std::function<QCoro::Task<std::expected<QString, QString>>(QString previous)>;
    using Ask = std::function<void(QString question)>;

    struct Hooks
    {
        // The shown card's id; none without a card.
        std::function<std::optional<QString>()> shownCardID;
        // The result of the shown selection card; none when no selection
        // card with a result shows.
        std::function<std::optional<QString>()> shownResult;
        std::function<void(const std::optional<QString> &)> setResult;
        std::function<void(const std::optional<QString> &)> setActionError;
        std::function<void(bool closeNotch)> dismiss;
        // Cancels the card's action in flight and starts another; what it
        // answers turns true when that one is cancelled.
        std::function<std::shared_ptr<bool>()> beginAction;
        std::function<void()> stopSummarySpeech;
        // The rewriting or replacing flag changed.
        std::function<void()> changed;
    };

    ProactiveSelectionResults(Hooks hooks, ProductAnalytics *analytics, ProactiveAskVoice *askVoice,
                              QObject *parent = nullptr);

    [[nodiscard]] bool isRerolling() const { return m_isRerolling; }
    [[nodiscard]] bool isReplacing() const { return m_isReplacing; }

    // The shown result replaces the selection through `action`; nothing
    // without a result, an action, or while another runs.
    void replace(const Replace &action);
    void finishReplace(bool replaced);
    // Another version through `action` takes the result's place, likewise.
    void reroll(const Rewrite &action);
    void finishReroll(const std::expected<QString, QString> &written);
    void copy(Platform::Pasteboard &board);
    // Ends the spoken question while it listens; else starts it, and the
    // question, unless its card left meanwhile, dismisses the card and
    // goes to `action`.
    void ask(const Ask &action);
    // The card went: neither flag stands.
    void reset();

private:
    void setRerolling(bool rerolling);
    void setReplacing(bool replacing);
    void track(const QString &action) const;

    Hooks m_hooks;
    QPointer<ProductAnalytics> m_analytics;
    ProactiveAskVoice *m_askVoice;
    bool m_isRerolling = false;
    bool m_isReplacing = false;
};

} // namespace Tessaline
