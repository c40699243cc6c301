#pragma once

#include "FakeBackend.h"
#include "ManualClock.h"
#include "ModelHub.h"

#include <QProcess>
#include <QString>

namespace Tessaline::Testing {

// A signed-in user for tests that start the real program: a GNOME Keyring on
// the test's session bus (unlocked with TESSALINE_TEST_KEYRING_PASSWORD)
// holding a session of the loopback backend, and the program's preferences
// pointing at that backend, with the onboarding done. The program shares the test's session bus and
// folders, so its launch restores the session. The local models it prepares
// at launch come from a model hub on loopback (the environment's
// "TESSALINE_MODEL_HUB_BASE_URL", which the program inherits), which
// publishes a tiny generated clean-up model; the recognisers come from the
// speech package. Ends the keyring it started, by its process id.
class SignedInDesktop
{
public:
    SignedInDesktop();
    ~SignedInDesktop();
    SignedInDesktop(const SignedInDesktop &) = delete;
    SignedInDesktop &operator=(const SignedInDesktop &) = delete;

    // Starts the keyring and the backend, writes the preference, stores the
    // session; false (with why()) when any of it fails.
    [[nodiscard]] bool start(const QString &email = QStringLiteral("dev@example.com"));
    [[nodiscard]] const QString &why() const { return m_why; }

    [[nodiscard]] FakeBackend &backend() { return m_backend; }
    [[nodiscard]] ModelHub &modelHub() { return m_modelHub; }
    // The hub repository the program takes its clean-up model from.
    [[nodiscard]] static QString cleanupModelRepository();
    // Publishes the generated clean-up model and the generated checkpoints of
    // the accurate recogniser (which says `dictationSentence`) and of the
    // streaming one (which says `listenerSentence` and ends its utterance) on
    // the hub and points the programs this process starts at it; why it could
    // not, else empty.
    [[nodiscard]] static QString serveLocalModels(ModelHub &hub);
    [[nodiscard]] static QString dictationSentence();
    [[nodiscard]] static QString listenerSentence();

private:
    bool fail(QString why);

    QProcess m_keyring;
    ManualClock m_clock;
    FakeBackend m_backend{m_clock};
    ModelHub m_modelHub{m_clock};
    QString m_why;
};

} // namespace Tessaline::Testing
