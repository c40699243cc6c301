#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>

namespace Tessaline {

namespace Platform {
class GlobalInput;
}

// The two watches of the Escape key. The global one hears Escape pressed in
// any application (the input hub's key presses) and counts it only while no
// window of ours has the keyboard; the local one is an application-wide
// event filter for Escape sent to our own windows, which may swallow the
// key. So each press is one step, whichever application has the keyboard.
class EscapeMonitors : public QObject
{
    Q_OBJECT
public:
    struct Handlers
    {
        // An Escape that counts; called from the monitor itself.
        std::function<void()> escape;
        // Asked first for an Escape sent to our windows: true when it
        // silenced speech, and the key is then swallowed.
        std::function<bool()> silenceSpeech;
    };

    explicit EscapeMonitors(QObject *parent = nullptr);
    ~EscapeMonitors() override;

    // Removes monitors installed earlier, then installs both.
    void install(Platform::GlobalInput &input, Handlers handlers);
    void remove();
    [[nodiscard]] bool isInstalled() const { return m_installed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Handlers m_handlers;
    QMetaObject::Connection m_global;
    bool m_installed = false;
};

} // namespace Tessaline
