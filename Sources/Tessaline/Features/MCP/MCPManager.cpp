#include "Tessaline/Features/MCP/MCPManager.h"

#include "Tessaline/Core/Logging.h"

TESSALINE_LOGGING_CATEGORY(lcMCP, "MCP")

namespace Tessaline {

MCPManager::MCPManager(QObject *parent) : QObject(parent) {}

MCPManager::~MCPManager()
{
    stopAll();
}

void MCPManager::stopAll()
{
    // Servers are started from "Tessaline.mcpServers" once the manager
    // runs them; until then none is left to end.
    qCDebug(lcMCP) << "stopping every MCP server";
}

} // namespace Tessaline
