#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "Tessaline/Core/Coroutines.h"

namespace Tessaline {

class ParakeetRuntime;

// Prepares the on-device voice models for dictation and says how far it
// is: ready once the streaming recogniser has loaded. One, owned by the
// application delegate. Main thread.
class LocalDictationSetup : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The local dictation set-up is created by the application.")
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
public:
    static inline const QString preparingMessage =
        QStringLiteral("Preparing local voice models. Keep Tessaline open…");

    explicit LocalDictationSetup(ParakeetRuntime &streaming, QObject *parent = nullptr);
    ~LocalDictationSetup() override;

    [[nodiscard]] bool isReady() const { return m_ready; }
    // The preparation's sentence for the user.
    [[nodiscard]] const QString &message() const { return m_message; }
    [[nodiscard]] bool isPreparing() const { return m_preparing; }

    // Returns at once. Unless the models are ready or a preparation runs,
    // starts one (the streaming recogniser's warm-up) and says so.
    Q_INVOKABLE void prepare();

Q_SIGNALS:
    void isReadyChanged();
    void messageChanged();

private:
    QCoro::Task<void> runPreparation();
    void setReady(bool ready);
    void setMessage(const QString &message);

    ParakeetRuntime &m_streaming;
    bool m_ready = false;
    bool m_preparing = false;
    QString m_message;
};

} // namespace Tessaline
