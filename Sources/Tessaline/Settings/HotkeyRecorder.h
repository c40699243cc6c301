#pragma once

#include "Tessaline/Motion/NotchAnim.h"
#include "Tessaline/Settings/ApplicationKeyMonitor.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace Tessaline {

// Records one hold key: once begun, the next single trigger key that goes
// down inside the application is captured and recording ends; Escape ends
// it without a capture. The model of SettingsHotkeyRecorder.qml, which
// owns one; it also gives the control its look. Main thread only.
class HotkeyRecorderModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The desktop's global input (a Platform::GlobalInput), watched while
    // recording and only while a window of the application has the keyboard.
    Q_PROPERTY(QObject *input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    // What the control shows: the trigger bound to it (case name), its two
    // looks and the pill's text when not recording (empty: the trigger's label).
    Q_PROPERTY(QString selection READ selection WRITE setSelection NOTIFY lookChanged)
    Q_PROPERTY(bool squareKeycap READ squareKeycap WRITE setSquareKeycap NOTIFY lookChanged)
    Q_PROPERTY(bool usesLiquidGlass READ usesLiquidGlass WRITE setUsesLiquidGlass NOTIFY lookChanged)
    Q_PROPERTY(QString idleLabel READ idleLabel WRITE setIdleLabel NOTIFY lookChanged)
    Q_PROPERTY(QVariantMap look READ look NOTIFY lookChanged)
    Q_PROPERTY(Tessaline::SpringCurve spring READ springCurve CONSTANT)
public:
    static inline const QString recordingText = QStringLiteral("Press a modifier…");
    static inline const QString pressWord = QStringLiteral("press");
    static inline const QString recordingHelp = QStringLiteral("Press Esc to cancel");
    static inline const QString idleHelp = QStringLiteral("Click, then press one modifier key");

    // What decides the control's look.
    struct LookInput
    {
        HotkeyTrigger selection = HotkeyTrigger::fn;
        bool squareKeycap = false;
        bool usesLiquidGlass = false;
        std::optional<QString> idleLabel;
        bool isRecording = false;
    };

    explicit HotkeyRecorderModel(QObject *parent = nullptr);
    HotkeyRecorderModel(Platform::GlobalInput &input, QObject *parent = nullptr);
    ~HotkeyRecorderModel() override;

    [[nodiscard]] QObject *input() const { return m_input; }
    void setInput(QObject *input);
    [[nodiscard]] bool isRecording() const { return m_isRecording; }

    // Ends any earlier recording, then records; `onCapture` gets the key.
    void begin(std::function<void(HotkeyTrigger)> onCapture);
    Q_INVOKABLE void stop();
    // The control's click: stops a recording, or begins one that writes the
    // captured key into `selection` and announces it (selected()).
    Q_INVOKABLE void toggle();

    [[nodiscard]] QString selection() const { return HotkeyTriggers::rawValue(m_selection); }
    void setSelection(const QString &raw);
    [[nodiscard]] bool squareKeycap() const { return m_squareKeycap; }
    void setSquareKeycap(bool square);
    [[nodiscard]] bool usesLiquidGlass() const { return m_usesLiquidGlass; }
    void setUsesLiquidGlass(bool glass);
    [[nodiscard]] QString idleLabel() const { return m_idleLabel.value_or(QString()); }
    void setIdleLabel(const QString &label);

    [[nodiscard]] QVariantMap look() const { return look(lookInput()); }
    [[nodiscard]] LookInput lookInput() const;
    // Every number, text and colour of the control, by name (see the .cpp).
    [[nodiscard]] static QVariantMap look(const LookInput &input);
    // The control animates with the settings spring.
    [[nodiscard]] static SpringCurve springCurve();

Q_SIGNALS:
    void inputChanged();
    void isRecordingChanged();
    void lookChanged();
    // A key was captured by the control's own recording (toggle()).
    void selected(const QString &trigger);

private:
    void setRecording(bool recording);
    void keyDown(const Platform::KeyEvent &event);
    void modifiersChanged(Platform::ModifierKeys held);
    void consider(ModifierFlags flags);

    QPointer<Platform::GlobalInput> m_input;
    ApplicationKeyMonitor m_monitor;
    std::function<void(HotkeyTrigger)> m_onCapture;
    bool m_isRecording = false;
    HotkeyTrigger m_selection = HotkeyTrigger::fn;
    bool m_squareKeycap = false;
    bool m_usesLiquidGlass = false;
    std::optional<QString> m_idleLabel;
};

// Whether the key a step of the onboarding expects is held now, and
// whether the Menu key (fn) or either Ctrl key is, while a window of the
// application has the keyboard. Main thread only.
class HotkeyKeyProbe : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The key probe is created by its presentation.")
    Q_PROPERTY(bool isHeld READ isHeld NOTIFY isHeldChanged)
    Q_PROPERTY(bool isFnHeld READ isFnHeld NOTIFY isFnHeldChanged)
    Q_PROPERTY(bool isControlHeld READ isControlHeld NOTIFY isControlHeldChanged)
public:
    explicit HotkeyKeyProbe(Platform::GlobalInput &input, QObject *parent = nullptr);
    ~HotkeyKeyProbe() override;

    // Stops, then watches for `expected`; every flag starts false.
    void start(HotkeyTrigger expected);
    Q_INVOKABLE void start(const QString &expected);
    Q_INVOKABLE void stop();

    [[nodiscard]] bool isHeld() const { return m_isHeld; }
    [[nodiscard]] bool isFnHeld() const { return m_isFnHeld; }
    [[nodiscard]] bool isControlHeld() const { return m_isControlHeld; }
    [[nodiscard]] std::optional<HotkeyTrigger> expected() const { return m_expected; }

Q_SIGNALS:
    void isHeldChanged();
    void isFnHeldChanged();
    void isControlHeldChanged();

private:
    void observe(ModifierFlags flags);
    void setIsHeld(bool held);
    void setIsFnHeld(bool held);
    void setIsControlHeld(bool held);

    Platform::GlobalInput &m_input;
    ApplicationKeyMonitor m_monitor;
    std::optional<HotkeyTrigger> m_expected;
    bool m_isHeld = false;
    bool m_isFnHeld = false;
    bool m_isControlHeld = false;
};

// The names of the triggers' keys and the looks of the single keycap
// (HotkeyPreviewKeycap.qml), for QML: `HotkeyKeys.names("fn").glyph`.
class HotkeyKeys : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Tessaline::SpringCurve keycapSpring READ keycapSpring CONSTANT)
public:
    explicit HotkeyKeys(QObject *parent = nullptr);

    // label, glyph, keyWord, keycapWord, recorderWord of a trigger (case
    // name); an unknown name gives the default assistant key's.
    Q_INVOKABLE [[nodiscard]] static QVariantMap names(const QString &trigger);
    // Every number, text and colour of the keycap of `trigger` (see the .cpp).
    Q_INVOKABLE [[nodiscard]] static QVariantMap keycapLook(const QString &trigger, bool active,
                                                            const QColor &accent, const QColor &inactiveForeground);
    // The keycap's changes of `active`: response 0.24 s, damping 0.72.
    [[nodiscard]] static SpringCurve keycapSpring();
    // The keycap's accessible name: the trigger's label, ", pressed" while active.
    [[nodiscard]] static QString keycapAccessibleName(HotkeyTrigger trigger, bool active);
    // A trigger by case name, the default assistant key for any other text.
    [[nodiscard]] static HotkeyTrigger triggerNamed(const QString &raw);
};

} // namespace Tessaline
