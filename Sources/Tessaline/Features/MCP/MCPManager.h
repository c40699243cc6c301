#pragma once

#include <QObject>

namespace Tessaline {

// The MCP servers the user configured: one child process each, and the
// tools they offer the assistant. Main thread only; one for the process.
class MCPManager : public QObject
{
    Q_OBJECT
public:
    explicit MCPManager(QObject *parent = nullptr);
    ~MCPManager() override;

    // Ends every server process and forgets their tools; safe when none
    // runs.
    void stopAll();
};

} // namespace Tessaline
