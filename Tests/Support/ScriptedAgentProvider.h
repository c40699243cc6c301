#pragma once

#include "Tessaline/Turn/AgentTypes.h"

#include <QList>

#include <memory>
#include <optional>
#include <utility>

namespace Tessaline::Testing {

// An agent provider whose turns the test plays: each runTurn keeps the
// request and the provider's end of the stream, then plays the next queued
// script, if any (its events, then its end). A turn without a script stays
// open for the test to feed through sink() and end through finish()/fail().
class ScriptedAgentProvider final : public AgentProvider
{
public:
    struct Script
    {
        QList<AgentEvent> events;
        // Absent: the turn ends normally.
        std::optional<ClientError> error;
        // The turn stays open after its events.
        bool staysOpen = false;
    };

    QList<TurnRequest> requests;
    QList<AgentEventSink> sinks;

    void enqueue(Script script) { m_scripts.append(std::move(script)); }
    void enqueue(QList<AgentEvent> events) { enqueue(Script{std::move(events), std::nullopt, false}); }

    [[nodiscard]] AgentEventStream runTurn(TurnRequest request) override
    {
        auto [stream, sink] = makeAgentEventStream();
        requests << std::move(request);
        sinks << sink;
        if (!m_scripts.isEmpty()) {
            const Script script = m_scripts.takeFirst();
            for (const AgentEvent &event : script.events)
                sink.yield(event);
            if (script.error)
                sink.fail(*script.error);
            else if (!script.staysOpen)
                sink.finish();
        }
        return std::move(stream);
    }

    // The latest turn's end of the stream.
    [[nodiscard]] const AgentEventSink &sink() const { return sinks.last(); }

private:
    QList<Script> m_scripts;
};

} // namespace Tessaline::Testing
