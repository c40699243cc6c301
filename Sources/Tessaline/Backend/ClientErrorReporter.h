#pragma once

#include "Tessaline/Turn/ClientError.h"
#include "Tessaline/Turn/AppConfig.h"
#include "Tessaline/Core/BundleInfo.h"
#include "Tessaline/Core/HttpSession.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include "Tessaline/Core/Coroutines.h"

#include <deque>
#include <optional>

namespace Tessaline {

class AuthStore;
class Connectivity;

// The shared classification of errors: the coarse failure code of reports,
// and the offline test behind the conversation's offline line.
namespace ClientFailure {

struct Code
{
    // "tls", "timeout", "network", "service" or "unknown".
    QString code;
    // The URL-loading error code for transport errors, otherwise 0.
    int platformCode = 0;

    friend bool operator==(const Code &, const Code &) = default;
};

[[nodiscard]] Code code(const ClientError &error);
// Offline when the connectivity monitor says so, whatever the error; else
// when the error is one of the URL-loading offline codes.
[[nodiscard]] bool isOffline(const Connectivity &connectivity, const std::optional<ClientError> &error);
// −1009, −1005, −1003, −1004, −1006, −1020, −1018.
[[nodiscard]] bool isOfflineCode(int platformCode);

} // namespace ClientFailure

// Tells the backend when a request of the assistant, speech or dictation
// failed: queues a small diagnostic record and posts the records one by one
// to the diagnostics endpoint, under the account that made them, retrying a
// few times. Main thread; each caller holds its own reporter. Nothing is
// stored on disk.
class ClientErrorReporter : public QObject
{
    Q_OBJECT
public:
    static constexpr int maximumQueued = 12;
    static constexpr int maximumAttempts = 3;
    static constexpr Duration retryDelay = std::chrono::seconds(30);

    ClientErrorReporter(HttpSession &http, AppConfig config, BundleInfo bundle = BundleInfo::current(),
                        QObject *parent = nullptr);
    ~ClientErrorReporter() override;

    // Queues one report for the signed-in account; returns at once, never
    // fails. Without an error the code is "speech".
    void report(AuthStore &auth, const QString &source, const std::optional<ClientError> &error);

    [[nodiscard]] int queuedCount() const { return int(m_queue.size()); }
    [[nodiscard]] bool isSending() const { return m_sending; }

private:
    struct Queued
    {
        QString owner;
        QByteArray body;
    };
    enum class Attempt {
        finished,
        failed,
    };

    QCoro::Task<void> sendLoop(QPointer<AuthStore> auth);
    QCoro::Task<Attempt> attempt(QPointer<AuthStore> auth, QByteArray body);

    HttpSession &m_http;
    AppConfig m_config;
    BundleInfo m_bundle;
    std::deque<Queued> m_queue;
    bool m_sending = false;
};

} // namespace Tessaline
