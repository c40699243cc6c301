#pragma once

#include "Tessaline/Features/Onboarding/OnboardingPresentation.h"

#include <QString>
#include <QUrl>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// The frame of the windowed wizard: the five progress steps, which
// buttons the navigation row holds and when Continue is enabled, the
// direction the next stage slides in from, the music button, and (through
// OnboardingPresentation) the key probe, narration and music per stage.
// Its view lays out and animates with what it reads here. It never sets
// the stage: Back and Continue record the direction, then call the
// onboarding's back() and advance(). Main thread only.
class PresetOnePresentation : public OnboardingPresentation
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int step READ step NOTIFY routeChanged)
    Q_PROPERTY(double progress READ progress NOTIFY routeChanged)
    Q_PROPERTY(QString progressLabel READ progressLabel NOTIFY routeChanged)
    Q_PROPERTY(QString progressAccessibleValue READ progressAccessibleValue NOTIFY routeChanged)
    Q_PROPERTY(bool showsProgress READ showsFrameRows NOTIFY routeChanged)
    Q_PROPERTY(bool showsNavigation READ showsFrameRows NOTIFY routeChanged)
    Q_PROPERTY(bool showsSkip READ showsSkip NOTIFY routeChanged)
    Q_PROPERTY(bool showsContinue READ showsContinue NOTIFY routeChanged)
    Q_PROPERTY(bool canAdvance READ canAdvance NOTIFY canAdvanceChanged)
    // The progress row's trailing padding (room for the cancel button).
    Q_PROPERTY(double progressTrailingPadding READ progressTrailingPadding NOTIFY routeChanged)
    Q_PROPERTY(bool movingForward READ movingForward NOTIFY movingForwardChanged)
    // Where the next stage comes in from and the old one goes: +1 right,
    // -1 left, 0 no slide (reduce motion: a fade only).
    Q_PROPERTY(int slideDirection READ slideDirection NOTIFY movingForwardChanged)
    // Seconds of a stage change; 0 with reduce motion.
    Q_PROPERTY(double stageChangeDuration READ stageChangeDuration NOTIFY accessibilityChanged)
    Q_PROPERTY(bool voiceReady READ voiceReady WRITE setVoiceReady NOTIFY canAdvanceChanged)
    // The music button's symbol and its accessible text.
    Q_PROPERTY(QString musicSymbol READ musicSymbol NOTIFY musicStateChanged)
    Q_PROPERTY(QString musicLabel READ musicLabel NOTIFY musicStateChanged)
    Q_PROPERTY(QString stageView READ stageView NOTIFY routeChanged)
    // The tiles of the mail and calendar stages, in order: {id, title,
    // status, iconName, symbolName, enabled, selected}.
    Q_PROPERTY(QVariantList mailChoices READ mailChoices NOTIFY connectionsChanged)
    Q_PROPERTY(QVariantList calendarChoices READ calendarChoices NOTIFY connectionsChanged)
    // The language search and the languages it lets through: {name, native}.
    Q_PROPERTY(QString languageSearch MEMBER m_languageSearch NOTIFY languageSearchChanged)
    Q_PROPERTY(QVariantList filteredLanguages READ filteredLanguagesList NOTIFY languageSearchChanged)
    // The welcome's terms sentence, styled text with its two links.
    Q_PROPERTY(QString termsSentence READ termsSentence CONSTANT)

public:
    static constexpr int steps = 5;
    static constexpr double stageChange = 0.28;

    explicit PresetOnePresentation(QObject *parent = nullptr);

    // The progress step of a stage, by its position in the stage
    // declaration (so the rewrite stage, after `speed`, is step 4 again).
    [[nodiscard]] static int step(ProductOnboardingStage stage);
    [[nodiscard]] int step() const;
    [[nodiscard]] double progress() const { return double(step()) / steps; }
    [[nodiscard]] QString progressLabel() const;
    [[nodiscard]] QString progressAccessibleValue() const;
    [[nodiscard]] bool showsFrameRows() const;
    [[nodiscard]] bool showsSkip() const;
    [[nodiscard]] bool showsContinue() const;
    [[nodiscard]] bool canAdvance() const;
    [[nodiscard]] double progressTrailingPadding() const { return showsCancelButton() ? 220 : 72; }
    [[nodiscard]] bool movingForward() const { return m_movingForward; }
    [[nodiscard]] int slideDirection() const;
    [[nodiscard]] double stageChangeDuration() const { return reduceMotion() ? 0 : stageChange; }
    [[nodiscard]] bool voiceReady() const { return m_voiceReady; }
    void setVoiceReady(bool ready);
    [[nodiscard]] QString musicSymbol() const;
    [[nodiscard]] QString musicLabel() const;
    // The screen of the stage: its raw value, "preference" for the three
    // preference stages, "empty" for the stage this wizard does not list.
    [[nodiscard]] QString stageView() const;

    [[nodiscard]] QVariantList mailChoices() const;
    [[nodiscard]] QVariantList calendarChoices() const;
    // The local calendar's status by its access state; `place` once granted.
    [[nodiscard]] static QString calendarStatus(ProductAccessState state, const QString &place);

    struct Language
    {
        QString name;
        QString native;
    };
    static const QList<Language> languages;
    // The languages whose English or native name holds `search`, ignoring
    // case; all of them for an empty search. The search is not trimmed.
    [[nodiscard]] static QList<Language> filteredLanguages(const QString &search);
    [[nodiscard]] QVariantList filteredLanguagesList() const;

    // The pages behind the terms sentence's links.
    static inline const QUrl termsOfServicePage{QStringLiteral("https://tessaline.app/terms")};
    static inline const QUrl privacyPolicyPage{QStringLiteral("https://tessaline.app/privacy")};
    // "By continuing, you accept Tessaline’s Terms of Service and Privacy
    // Policy.", the two titles linking to their pages.
    [[nodiscard]] static QString termsSentence();
    // Opens a link of the terms sentence in the desktop's browser; any other
    // address is refused. False when nothing was opened.
    Q_INVOKABLE static bool openTermsLink(const QString &link);

    // The navigation row's buttons.
    Q_INVOKABLE void back();
    Q_INVOKABLE void skip();
    // On the last stage it ends the onboarding (or the replay).
    Q_INVOKABLE void advance();
    Q_INVOKABLE void toggleMusic();

Q_SIGNALS:
    void canAdvanceChanged();
    void movingForwardChanged();
    void musicStateChanged();
    void languageSearchChanged();

protected:
    void stageDidChange() override;

private:
    void setMovingForward(bool forward);

    bool m_movingForward = true;
    bool m_voiceReady = true;
    QString m_languageSearch;
};

} // namespace Tessaline
