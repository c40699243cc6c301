#pragma once

#include "Tessaline/Turn/AgentTypes.h"
#include "Tessaline/Tools/PersonalDataScope.h"
#include "Tessaline/Features/ScreenAwareness/ScreenAccessIntent.h"
#include "Tessaline/Tools/ToolRegistry.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace Tessaline {

// Which local tools one turn offers the agent, and in which order: the
// fifteen always offered, the app-connections tool and the two
// connected-draft tools, then what the question, the settings and the
// personal sources it names call for, then the MCP servers' tools.
namespace TurnTools {

// Everything the table decides by, read when the question is sent.
struct Conditions
{
    // The personal sources the question concerns.
    std::optional<PersonalDataSources> sources;
    // "Tessaline.fileContextEnabled": the file index is offered.
    bool fileIndexPresent = false;
    // "Tessaline.appleNotes.enabled".
    bool appleNotesOn = false;
    // The Apple Calendar switch is on and calendar access is full.
    bool calendarOn = false;
    bool browserExplicit = false;
    ScreenAccessIntent screenIntent = ScreenAccessIntent::none;
    bool rememberAsked = false;
    bool forgetAsked = false;
    bool meetingNotesExist = false;
    bool musicExplicit = false;
};

// The tools in their order: each built by the registry for this turn, the
// MCP tools last, as given.
[[nodiscard]] QList<ToolSpec> build(const Conditions &conditions, const ToolRegistry &registry, const ToolTurn &turn,
                                    const QList<ToolSpec> &mcpTools);

// The names of what build() gives, in order.
[[nodiscard]] QStringList names(const QList<ToolSpec> &tools);

} // namespace TurnTools

} // namespace Tessaline
