#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Speech/LocalSpeechModels.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace Tessaline {

class LocalCleanupRuntime;
class ParakeetRuntime;
class TdtRuntime;
struct TdtError;

// Prepares everything on-device dictation needs, side by side: the
// streaming recogniser ("listener" models), the accurate recogniser of the
// final pass ("dictation") and the clean-up worker ("cleanup"), each after
// the model store has its files; and says how far it is (the download bar,
// the status line and the error of the onboarding's voice stages and the
// settings page). Ready at most once per run; after a failure a later
// prepare() runs it all again. When the store can't provide the clean-up
// model at all (no hub, nothing installed), dictation cleans by its rules
// alone and the set-up is ready without the worker.
//
// One, owned by the application delegate. Main thread.
class LocalDictationSetup : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The local dictation set-up is created by the application.")
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
    Q_PROPERTY(bool isPreparing READ isPreparing NOTIFY isPreparingChanged)
    Q_PROPERTY(qint64 downloadedBytes READ downloadedBytes NOTIFY downloadProgressChanged)
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY downloadProgressChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
public:
    static inline const QString preparingMessage =
        QStringLiteral("Preparing local voice models. Keep Tessaline open…");
    static inline const QString readyMessage =
        QStringLiteral("Ready · English dictation and cleanup run on this computer");
    static inline const QString listenerFailed = QStringLiteral("The local listener couldn't load. Try again.");
    static inline const QString preparationFailed =
        QStringLiteral("Couldn't prepare voice models. Check your connection and try again.");

    // How often the store's progress and status are read while preparing.
    static constexpr Duration pollInterval = std::chrono::milliseconds(250);

    struct Services
    {
        Clock &clock;
        ParakeetRuntime &streaming;
        TdtRuntime &accurate;
        LocalCleanupRuntime &cleanup;
        LocalSpeechModels &models;
    };

    explicit LocalDictationSetup(Services services, QObject *parent = nullptr);
    ~LocalDictationSetup() override;

    [[nodiscard]] bool isReady() const { return m_ready; }
    [[nodiscard]] bool isPreparing() const { return m_preparing; }
    [[nodiscard]] const LocalSpeechDownloadProgress &downloadProgress() const { return m_downloadProgress; }
    [[nodiscard]] qint64 downloadedBytes() const { return m_downloadProgress.downloadedBytes; }
    [[nodiscard]] qint64 totalBytes() const { return m_downloadProgress.totalBytes; }
    // The last preparation's failure sentence; empty while none failed.
    [[nodiscard]] const QString &errorMessage() const { return m_errorMessage; }
    // The status line.
    [[nodiscard]] const QString &message() const { return m_message; }

    // Returns at once; starts a preparation unless one runs or everything
    // is ready. Any caller, any time, as often as it likes.
    Q_INVOKABLE void prepare();

    // What a failure says: the sentence a model or the worker gives the
    // user, else the connection sentence.
    [[nodiscard]] static QString failureSentence(const LocalSpeechError &error);
    [[nodiscard]] static QString failureSentence(const TdtError &error);

Q_SIGNALS:
    void isReadyChanged();
    void isPreparingChanged();
    void downloadProgressChanged();
    void errorMessageChanged();
    void messageChanged();

private:
    struct Poll;
    QCoro::Task<void> runPreparation();
    QCoro::Task<void> poll(std::shared_ptr<Poll> state);
    void setReady(bool ready);
    void setPreparing(bool preparing);
    void setDownloadProgress(const LocalSpeechDownloadProgress &progress);
    void setErrorMessage(const QString &message);
    void setMessage(const QString &message);

    Services m_services;
    bool m_ready = false;
    bool m_preparing = false;
    LocalSpeechDownloadProgress m_downloadProgress;
    QString m_errorMessage;
    QString m_message = preparingMessage;
};

} // namespace Tessaline
