#pragma once

#include "Tessaline/Turn/AgentTypes.h"
#include "Tessaline/Turn/ConnectableApp.h"
#include "Tessaline/Turn/NotchWidget.h"
#include "Tessaline/Features/ScreenAwareness/ScreenAccessIntent.h"

#include <QHash>
#include <QString>

#include "Tessaline/Core/Coroutines.h"

#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

class AuthStore;
class FocusTimerManager;
class MemoryStore;
class ScreenToolGate;

// What the tools of one turn are bound to: the question, its screen intent
// with the turn's own screen gate, and the conversation's services.
struct ToolTurn
{
    QString question;
    ScreenAccessIntent screenIntent = ScreenAccessIntent::none;
    std::shared_ptr<ScreenToolGate> screenGate;
    FocusTimerManager *focusTimer = nullptr;
    MemoryStore *memory = nullptr;
    AuthStore *auth = nullptr;
    // The app-connections tool's card maker, bound to this turn's question
    // and answer: the catalogue without a service, else that service's
    // connection card; no widget once the turn is cancelled or no longer
    // the latest answer. Main thread.
    std::function<QCoro::Task<std::optional<NotchWidget>>(std::optional<ConnectableApp>)> appConnectionsWidget;
};

// The builders of the local tools, by tool name. The conversation decides
// which tools a turn offers and in which order; a tool's builder gives it its
// definition (what the model reads) and its handler, bound to the turn.
// A tool whose builder is not wired yet is listed by name and label only:
// without a definition the backend client does not offer it, so the model
// never calls it. Main thread.
class ToolRegistry
{
public:
    using Builder = std::function<ToolSpec(const ToolTurn &)>;

    // Wires the tool `name`; a later builder for the same name replaces it.
    void add(const QString &name, Builder builder);
    [[nodiscard]] bool isWired(const QString &name) const { return m_builders.contains(name); }

    // The tool as this turn offers it. The activity label is the one the
    // turn's table gives unless the builder sets its own.
    [[nodiscard]] ToolSpec make(const QString &name, const QString &activityLabel, const ToolTurn &turn) const;

private:
    QHash<QString, Builder> m_builders;
};

// Whether a request asks outright to open a web page.
namespace BrowserOpenIntent {
// The pattern comes with the browser tool; until then no request asks.
[[nodiscard]] bool isExplicit(const QString &request);
} // namespace BrowserOpenIntent

// Whether a request asks to remember or to forget something.
namespace MemoryChangeIntent {
// The patterns come with the memory tools; until then no request asks.
[[nodiscard]] bool requestsRemember(const QString &request);
[[nodiscard]] bool requestsForget(const QString &request);
} // namespace MemoryChangeIntent

} // namespace Tessaline
