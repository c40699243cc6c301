#pragma once

#include "Tessaline/Core/Clock.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

class ConversationViewState;

// A view's short wait before its entrance, on the conversation view's
// clock: `elapsed` turns true `delay` seconds after the view is made, and
// never when the view goes first.
class EntranceDelay : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(Tessaline::ConversationViewState *viewState READ viewState WRITE setViewState NOTIFY viewStateChanged)
    Q_PROPERTY(double delay READ delay WRITE setDelay NOTIFY delayChanged)
    Q_PROPERTY(bool elapsed READ elapsed NOTIFY elapsedChanged)
public:
    explicit EntranceDelay(QObject *parent = nullptr);
    ~EntranceDelay() override;

    [[nodiscard]] ConversationViewState *viewState() const { return m_viewState; }
    void setViewState(ConversationViewState *state);
    [[nodiscard]] double delay() const { return m_delay; }
    void setDelay(double delay);
    [[nodiscard]] bool elapsed() const { return m_elapsed; }

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void viewStateChanged();
    void delayChanged();
    void elapsedChanged();

private:
    ConversationViewState *m_viewState = nullptr;
    double m_delay = 0;
    bool m_elapsed = false;
    ScheduledWork m_wait;
};

} // namespace Tessaline
