#pragma once

#include "Tessaline/Features/Updates/OnboardingUpdater.h"
#include "Tessaline/Speech/LocalSpeechModels.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Tessaline {

// What one of the onboarding's two progress cards shows: the update's
// download and installation, and the voice model's download.
struct OnboardingProgressCard
{
    QString title;
    QString detail;
    QString figure;       // empty while the spinner stands instead
    bool spinner = false; // the update is installing
    double fraction = 0;  // of the bar
    QString accessibilityLabel;
    QString accessibilityValue;
    // What the figure's roll is keyed on: the fraction while downloading
    // with one, 1 while installing, none otherwise (update card only).
    std::optional<double> rollKey;
    bool retry = false;

    [[nodiscard]] QVariantMap toMap() const;
    friend bool operator==(const OnboardingProgressCard &, const OnboardingProgressCard &) = default;
};

namespace OnboardingProgressCards {
inline const QString updateTitle = QStringLiteral("Getting the newest Tessaline");
inline const QString installingTitle = QStringLiteral("Installing the update");
inline const QString restartSentence = QStringLiteral("Tessaline restarts on its own and picks up right here.");
// The machine is "this computer" and "your computer" on Linux.
inline const QString downloadingTitle = QStringLiteral("Downloading your model to this computer");
inline const QString pausedTitle = QStringLiteral("Your model download is paused");
inline const QString downloadSubtitle = QStringLiteral("Your voice is transcribed locally on your computer.");
inline const QString downloadLabel = QStringLiteral("Voice model download");
inline const QString retryTitle = QStringLiteral("Retry");
inline const QString retryLabel = QStringLiteral("Retry voice model download");

[[nodiscard]] OnboardingProgressCard update(const OnboardingUpdater::Phase &phase, const std::optional<QString> &version);
[[nodiscard]] OnboardingProgressCard voiceDownload(const LocalSpeechDownloadProgress &progress, bool canRetry);
} // namespace OnboardingProgressCards

// The cards' values for QML: `OnboardingProgress.voiceDownload(downloaded,
// total, canRetry)`; the update card's values come from the onboarding
// model's `updateProgress`.
class OnboardingProgress : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit OnboardingProgress(QObject *parent = nullptr);
    Q_INVOKABLE [[nodiscard]] static QVariantMap voiceDownload(double downloadedBytes, double totalBytes, bool canRetry);
};

} // namespace Tessaline
