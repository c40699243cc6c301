#include "Platform/Linux/SecretServiceKeychain.h"

#include <qt6keychain/keychain.h>

#include <QCoro/QCoroSignal>

namespace Tessaline::Platform {

namespace {

// QtKeychain runs its jobs one at a time, in the order they were started,
// and deletes each job after it has announced its end.
template<typename Job>
Job *prepare(Job *job, const QString &account)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

KeychainFailure failureOf(const QKeychain::Job &job)
{
    return {int(job.error()), job.errorString()};
}

} // namespace

QCoro::Task<std::expected<std::optional<QByteArray>, KeychainFailure>> SecretServiceKeychain::read(QString service,
                                                                                                   QString account)
{
    auto *job = prepare(new QKeychain::ReadPasswordJob(service), account);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::optional<QByteArray>{};
    if (job->error() != QKeychain::NoError)
        co_return std::unexpected(failureOf(*job));
    co_return std::optional<QByteArray>{job->binaryData()};
}

QCoro::Task<std::expected<void, KeychainFailure>> SecretServiceKeychain::write(QString service, QString account,
                                                                                QByteArray data)
{
    // The Secret Service replaces an item with the same attributes in one
    // call, so the old secret stays until the new one is stored.
    auto *job = prepare(new QKeychain::WritePasswordJob(service), account);
    job->setBinaryData(data);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError)
        co_return std::unexpected(failureOf(*job));
    co_return {};
}

QCoro::Task<std::expected<void, KeychainFailure>> SecretServiceKeychain::remove(QString service, QString account)
{
    auto *job = prepare(new QKeychain::DeletePasswordJob(service), account);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        co_return std::unexpected(failureOf(*job));
    co_return {};
}

} // namespace Tessaline::Platform
