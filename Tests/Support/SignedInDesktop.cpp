#include "SignedInDesktop.h"

#include "Platform/Linux/SecretServiceKeychain.h"
#include "Tessaline/Backend/BackendSessionTokens.h"
#include "Tessaline/Turn/AppConfig.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>

#include <expected>

namespace Tessaline::Testing {

SignedInDesktop::SignedInDesktop() = default;

SignedInDesktop::~SignedInDesktop()
{
    if (m_keyring.state() == QProcess::NotRunning)
        return;
    m_keyring.terminate();
    if (!m_keyring.waitForFinished(5000)) {
        m_keyring.kill();
        m_keyring.waitForFinished(5000);
    }
}

QString SignedInDesktop::cleanupModelRepository()
{
    return QStringLiteral(TESSALINE_CLEANUP_MODEL_REPOSITORY);
}

QString SignedInDesktop::dictationSentence()
{
    return QStringLiteral(TESSALINE_TEST_DICTATION_SENTENCE);
}

QString SignedInDesktop::listenerSentence()
{
    return QStringLiteral(TESSALINE_TEST_LISTENER_SENTENCE);
}

namespace {

// The folder that publishes a recogniser's checkpoint as `name`: the
// generated one's, or, when `variable` names another checkpoint (a
// benchmark's, at the real model's shape), a folder of links that holds it
// under that name. The error says why there is none.
std::expected<QString, QString> checkpointFolder(const char *variable, const QString &generated, const QString &name)
{
    QString folder = generated;
    if (const QString other = qEnvironmentVariable(variable); !other.isEmpty()) {
        static QTemporaryDir links;
        folder = links.path();
        QFile::remove(QDir(folder).filePath(name));
        if (!QFile::link(QFileInfo(other).absoluteFilePath(), QDir(folder).filePath(name)))
            return std::unexpected(QString::fromLatin1(variable) + QStringLiteral(" could not be linked"));
    }
    if (!QFile::exists(QDir(folder).filePath(name)))
        return std::unexpected(QStringLiteral("the test model %1 was not generated").arg(name));
    return folder;
}

} // namespace

QString SignedInDesktop::serveLocalModels(ModelHub &hub)
{
    // No model is ever fetched from beyond loopback.
    if (!hub.listening)
        return QStringLiteral("the loopback model hub could not listen");
    if (!QFile::exists(QStringLiteral(TESSALINE_TEST_CLEANUP_MODEL "/model.safetensors")))
        return QStringLiteral("the test clean-up model was not generated");
    const QString checkpoint = QStringLiteral(TESSALINE_DICTATION_MODEL_FILE);
    const auto dictationFolder = checkpointFolder("TESSALINE_TEST_DICTATION_CHECKPOINT",
                                                  QStringLiteral(TESSALINE_TEST_DICTATION_MODEL), checkpoint);
    if (!dictationFolder)
        return dictationFolder.error();
    const QString listenerCheckpoint = QStringLiteral(TESSALINE_LISTENER_MODEL_FILE);
    const auto listenerFolder = checkpointFolder("TESSALINE_TEST_LISTENER_CHECKPOINT",
                                                 QStringLiteral(TESSALINE_TEST_LISTENER_MODEL), listenerCheckpoint);
    if (!listenerFolder)
        return listenerFolder.error();
    hub.publish(cleanupModelRepository(), QStringLiteral(TESSALINE_TEST_CLEANUP_MODEL));
    hub.publish(QStringLiteral(TESSALINE_DICTATION_MODEL_REPOSITORY), *dictationFolder, {checkpoint});
    hub.publish(QStringLiteral(TESSALINE_LISTENER_MODEL_REPOSITORY), *listenerFolder, {listenerCheckpoint});
    qputenv("TESSALINE_MODEL_HUB_BASE_URL", hub.baseURL().toUtf8());
    return {};
}

bool SignedInDesktop::fail(QString why)
{
    m_why = std::move(why);
    return false;
}

bool SignedInDesktop::start(const QString &email)
{
    const QByteArray password = qgetenv("TESSALINE_TEST_KEYRING_PASSWORD");
    if (password.isEmpty())
        return fail(QStringLiteral("TESSALINE_TEST_KEYRING_PASSWORD is not set"));
    if (!QDBusConnection::sessionBus().isConnected())
        return fail(QStringLiteral("no session bus"));
    m_keyring.setProgram(QStringLiteral("gnome-keyring-daemon"));
    m_keyring.setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                            QStringLiteral("--components=secrets")});
    m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_keyring.start();
    if (!m_keyring.waitForStarted(10000))
        return fail(m_keyring.errorString());
    m_keyring.write(password);
    m_keyring.closeWriteChannel();
    if (!QTest::qWaitFor([] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))
                .value();
        }, 10000))
        return fail(QStringLiteral("the keyring did not come up"));

    if (const QString why = serveLocalModels(m_modelHub); !why.isEmpty())
        return fail(why);

    m_backend.serveStandardAccount({});
    if (!m_backend.listen())
        return fail(QStringLiteral("the loopback backend could not listen"));

    // The program's own preference file, as its store reads it.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(folder);
    QFile preferences(QDir(folder).filePath(QStringLiteral("com.marrowfinches.tessaline.json")));
    QJsonObject values;
    if (preferences.open(QIODevice::ReadOnly))
        values = QJsonDocument::fromJson(preferences.readAll()).object();
    preferences.close();
    values.insert(AppConfig::backendBaseURLKey, m_backend.baseURL().toString());
    // A user who went through the onboarding on an earlier run.
    if (!values.contains(QStringLiteral("Tessaline.onboardingCompleted")))
        values.insert(QStringLiteral("Tessaline.onboardingCompleted"), true);
    if (!preferences.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || preferences.write(QJsonDocument(values).toJson()) < 0)
        return fail(QStringLiteral("the preferences could not be written"));
    preferences.close();

    const auto pair = m_backend.issueSession(email);
    Platform::SecretServiceKeychain keychain;
    KeychainStore store(keychain);
    // The program judges the expiry by the machine's clock.
    const BackendSessionTokens session{pair.accessToken, pair.refreshToken, QDateTime::currentDateTimeUtc().addDays(1),
                                       email};
    if (const auto saved = QCoro::waitFor(store.save(session, BackendSessionTokens::keychainAccount)); !saved)
        return fail(saved.error().description());
    return true;
}

} // namespace Tessaline::Testing
