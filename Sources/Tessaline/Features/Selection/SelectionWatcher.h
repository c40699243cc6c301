#pragma once

#include <QObject>

namespace Tessaline {

// Watches the text the user selects in other applications and offers it to
// the selection-assist bar. Main thread only.
//
// Nothing runs until it is configured; the monitors and the selection
// reads plug in here.
class SelectionWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SelectionWatcher(QObject *parent = nullptr);
    ~SelectionWatcher() override;
};

} // namespace Tessaline
