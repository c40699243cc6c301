#pragma once

#include "Platform/GlobalInput.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>

namespace Tessaline {

// The keyboard as this application receives it: the desktop's global input,
// taken only while one of the application's own windows has the keyboard
// focus, so keys typed in other applications are never seen. Keys of the
// modifier keys come as changes of the held set, every other key as a key
// going down or up with the modifiers held. Nothing is taken away from the
// window the key goes to. Main thread only.
class ApplicationKeyMonitor : public QObject
{
    Q_OBJECT
public:
    struct Handlers
    {
        std::function<void(const Platform::KeyEvent &event)> keyDown;
        std::function<void(const Platform::KeyEvent &event)> keyUp;
        // The held modifier keys changed; `changed` is the key that moved.
        std::function<void(Platform::ModifierKeys held, Platform::ModifierKeys changed)> modifiersChanged;
    };

    explicit ApplicationKeyMonitor(QObject *parent = nullptr);
    ~ApplicationKeyMonitor() override;

    // Starts watching `input` (replacing an earlier watch).
    void install(Platform::GlobalInput &input, Handlers handlers);
    void remove();
    [[nodiscard]] bool isInstalled() const { return !m_connections.isEmpty(); }

    // Whether a window of this application has the keyboard focus.
    [[nodiscard]] static bool applicationHasKeyboard();

private:
    QList<QMetaObject::Connection> m_connections;
};

} // namespace Tessaline
