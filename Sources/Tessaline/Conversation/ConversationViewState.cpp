#include "Tessaline/Conversation/ConversationViewState.h"

#include "Tessaline/Backend/Connectivity.h"
#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Conversation/AnswerAreaModel.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Conversation/NotchNotice.h"
#include "Tessaline/Speech/SpeechService.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Calendar/AppleCalendarPreference.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Features/ImageGeneration/ImageDragProvider.h"
#include "Tessaline/Features/ImageGeneration/ImageSaver.h"
#include "Tessaline/Features/Media/MusicManager.h"
#include "Tessaline/Features/Notes/AppleNotesPreference.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QDrag>
#include <QMetaObject>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QPointer>
#include <QTextDocument>

#include <algorithm>

namespace Tessaline {

ConversationViewState::ConversationViewState(ConversationViewModel &conversation, MusicManager &music, Clock &clock,
                                             QObject *parent)
    : QObject(parent), m_conversation(conversation), m_music(music), m_clock(clock),
      m_transcriptWords(new TranscriptWordModel(this)), m_suggestions(new SuggestionTicker(clock, this)),
      m_pendingAttachments(new AttachmentListModel(this)), m_contextFiles(new AttachmentListModel(this)),
      m_resultWidgets(new ResultWidgetsModel(this))
{
    ConversationViewModel *model = &m_conversation;
    SpeechService *speech = model->speech();
    const auto everything = [this] {
        refreshLayout();
        Q_EMIT fieldChanged();
        Q_EMIT answerChanged();
    };
    for (const auto signal : {&ConversationViewModel::displayModeChanged, &ConversationViewModel::currentResultChanged,
                              &ConversationViewModel::errorTextChanged, &ConversationViewModel::pendingAttachmentsChanged,
                              &ConversationViewModel::isStreamingChanged, &ConversationViewModel::speechStateChanged,
                              &ConversationViewModel::activityStatusChanged, &ConversationViewModel::activityAppChanged})
        connect(model, signal, this, everything);
    connect(model, &ConversationViewModel::currentResultTextAppended, this,
            &ConversationViewState::resultTextAppended);
    // Announced alone and only when it changes: the answer's text is laid
    // out afresh at every new width, and the other changes of the answer
    // come in numbers (the answer going as its view goes among them).
    connect(model, &ConversationViewModel::responseLayoutChanged, this, &ConversationViewState::refreshAnswerTextWidth);
    connect(model, &ConversationViewModel::errorTextChanged, this, &ConversationViewState::noticeChanged);
    connect(&model->connectivity(), &Connectivity::isOnlineChanged, this, &ConversationViewState::noticeChanged);
    connect(speech, &SpeechService::voiceAvailabilityChanged, this, &ConversationViewState::fieldChanged);
    connect(speech, &SpeechService::partialTranscriptChanged, this, [this, speech] {
        m_transcriptWords->setTranscript(speech->inputPhase() == SpeechInputPhase::listening ? speech->partialTranscript()
                                                                                            : QString());
    });
    connect(speech, &SpeechService::inputPhaseChanged, this, [this, speech] {
        m_transcriptWords->setTranscript(speech->inputPhase() == SpeechInputPhase::listening ? speech->partialTranscript()
                                                                                            : QString());
    });

    // Typing a first character folds an expanded media player.
    connect(model, &ConversationViewModel::inputTextChanged, this, [this] {
        if (!m_conversation.inputText().isEmpty() && m_music.isExpanded())
            m_music.setExpanded(false);
        refreshLayout();
        Q_EMIT fieldChanged();
    });
    connect(&m_music, &MusicManager::nowChanged, this, &ConversationViewState::refreshLayout);

    connect(model, &ConversationViewModel::pendingAttachmentsChanged, this,
            [this] { m_pendingAttachments->setAttachments(m_conversation.pendingAttachments()); });
    connect(model, &ConversationViewModel::contextFilesChanged, this,
            [this] { m_contextFiles->setAttachments(m_conversation.contextFiles()); });
    m_pendingAttachments->setAttachments(m_conversation.pendingAttachments());
    m_contextFiles->setAttachments(m_conversation.contextFiles());
    const auto refreshWidgets = [this] {
        const std::optional<ChatMessage> result = m_conversation.currentResult();
        m_resultWidgets->setWidgets(result ? result->widgets : QList<NotchWidget>{});
    };
    connect(model, &ConversationViewModel::currentResultChanged, this, refreshWidgets);
    refreshWidgets();

    connect(&m_conversation.defaults(), &Preferences::changed, this, [this](const QString &key) {
        if (key == DefaultsKey::voiceSearchTrigger)
            Q_EMIT fieldChanged();
        if (key == DefaultsKey::responseFont || key == DefaultsKey::responseFontSize)
            Q_EMIT answerChanged();
        refreshSuggestions();
    });
    const std::shared_ptr<ManagedIntegrations> managed = m_conversation.managed();
    for (const auto signal : {&ManagedIntegrations::availableChanged, &ManagedIntegrations::integrationsChanged,
                              &ManagedIntegrations::accountsChanged})
        connect(managed.get(), signal, this, &ConversationViewState::refreshSuggestions);

    m_hidesSearchInput = m_conversation.hidesSearchInput();
    refreshAnswerTextWidth();
    refreshLayout();
    refreshSuggestions();
}

ConversationViewState::~ConversationViewState() = default;

// Layout and focus.

void ConversationViewState::refreshLayout()
{
    ConversationLayoutState::Inputs inputs = m_inputs;
    inputs.mode = m_conversation.displayMode();
    inputs.hidesSearchInput = m_conversation.hidesSearchInput();
    inputs.hasMedia = m_music.hasMedia();
    inputs.hasErrorText = m_conversation.errorText().has_value();
    inputs.hasPendingAttachments = !m_conversation.pendingAttachments().isEmpty();
    inputs.showsSuggestions = field().showsSuggestions();
    const ConversationDisplayMode previousMode = m_inputs.mode;
    const bool previousHides = m_hidesSearchInput;
    if (inputs == m_inputs && m_layoutKnown)
        return;
    m_layoutKnown = true;
    m_inputs = inputs;
    m_layout = ConversationLayoutState::make(inputs);
    Q_EMIT layoutChanged();

    // The keyboard follows the field: at once when a widget hides or gives
    // back the field, on the next turn when the input or result face comes.
    m_hidesSearchInput = inputs.hidesSearchInput;
    if (m_hidesSearchInput != previousHides) {
        setFieldFocused(!m_hidesSearchInput);
    } else if (inputs.mode != previousMode && inputs.mode != ConversationDisplayMode::wave) {
        focusLater();
    }
}

void ConversationViewState::setOnboardingActive(bool active)
{
    if (m_inputs.onboardingActive == active)
        return;
    m_inputs.onboardingActive = active;
    // The stored inputs now differ from the layout made of them.
    m_layoutKnown = false;
    refreshLayout();
}

void ConversationViewState::setDictationActive(bool active)
{
    if (m_inputs.dictationActive == active)
        return;
    m_inputs.dictationActive = active;
    // The stored inputs now differ from the layout made of them.
    m_layoutKnown = false;
    refreshLayout();
}

void ConversationViewState::setSystemHUDReading(bool reading)
{
    if (m_inputs.systemHUDReading == reading)
        return;
    m_inputs.systemHUDReading = reading;
    // The stored inputs now differ from the layout made of them.
    m_layoutKnown = false;
    refreshLayout();
}

void ConversationViewState::setFieldFocused(bool focused)
{
    if (m_fieldFocused != focused) {
        m_fieldFocused = focused;
        Q_EMIT fieldFocusedChanged();
    }
    Q_EMIT focusRequested(focused);
}

void ConversationViewState::focusLater()
{
    const QPointer<ConversationViewState> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self)
            self->setFieldFocused(!self->m_conversation.hidesSearchInput());
    }, Qt::QueuedConnection);
}

void ConversationViewState::viewAppeared()
{
    focusLater();
}

// The question field.

QuestionFieldState ConversationViewState::field() const
{
    QuestionFieldState state;
    state.inputText = m_conversation.inputText();
    state.pendingAttachmentCount = m_conversation.pendingAttachmentCount();
    state.isStreaming = m_conversation.isStreaming();
    state.hasErrorText = m_conversation.errorText().has_value();
    state.mode = m_conversation.displayMode();
    state.voiceAvailable = voiceAvailable();
    return state;
}

bool ConversationViewState::placeholderShown() const
{
    return m_conversation.inputText().isEmpty();
}

bool ConversationViewState::voiceAvailable() const
{
    return m_conversation.speech()->isVoiceAvailable();
}

QString ConversationViewState::keycapLabel() const
{
    return HotkeyTriggers::keyLabelForStored(m_conversation.defaults().stringValue(DefaultsKey::voiceSearchTrigger).value_or(QString()));
}

namespace {

// The field's lines as its text edit laid them out; none before it has a
// document.
QList<QuestionFieldState::Line> laidOutLines(QQuickTextDocument *text)
{
    if (!text || !text->textDocument())
        return {};
    return QuestionFieldState::lines(*text->textDocument());
}

} // namespace

double ConversationViewState::fieldHeight(QQuickTextDocument *text, double textHeight, double emptyHeight) const
{
    return QuestionFieldState::fieldHeight(laidOutLines(text), textHeight, emptyHeight);
}

double ConversationViewState::fieldScroll(QQuickTextDocument *text, double offset, double fieldHeight,
                                          double textHeight, double caretTop, double emptyHeight) const
{
    const QuestionFieldState::Line caret = QuestionFieldState::caretLine(laidOutLines(text), caretTop, emptyHeight);
    return QuestionFieldState::scrollToCaret(offset, fieldHeight, textHeight, caret);
}

void ConversationViewState::submit()
{
    if (field().sendsOnSubmit())
        m_conversation.send();
}

void ConversationViewState::stop()
{
    m_conversation.cancel();
}

void ConversationViewState::removeAttachment(const QString &attachmentId)
{
    m_conversation.markInteraction();
    m_conversation.setPendingAttachments(
        QuestionFieldState::removing(m_conversation.pendingAttachments(), QUuid::fromString(attachmentId)));
}

// The answer area.

bool ConversationViewState::waveShowsTranscript() const
{
    return m_conversation.isHearingUser();
}

QString ConversationViewState::statusText() const
{
    return AnswerAreaModel::statusText(m_conversation.activityStatus());
}

QString ConversationViewState::activityAppName() const
{
    return m_conversation.activityAppName();
}

QString ConversationViewState::activityAppKey() const
{
    const auto &app = m_conversation.activityApp();
    return app ? ConnectedAppIcon::cacheKey(*app) : QString();
}

QString ConversationViewState::resultKey() const
{
    const std::optional<QUuid> id = m_conversation.currentResultID();
    return id ? id->toString(QUuid::WithoutBraces) : QString();
}

QString ConversationViewState::resultText() const
{
    const std::optional<ChatMessage> result = m_conversation.currentResult();
    return result ? result->text : QString();
}

bool ConversationViewState::hasResultText() const
{
    const std::optional<ChatMessage> result = m_conversation.currentResult();
    return result && !result->text.isEmpty();
}

bool ConversationViewState::hasResultImage() const
{
    const std::optional<ChatMessage> result = m_conversation.currentResult();
    return result && result->imageData;
}

QByteArray ConversationViewState::resultImage() const
{
    const std::optional<ChatMessage> result = m_conversation.currentResult();
    return result && result->imageData ? *result->imageData : QByteArray();
}

double ConversationViewState::resultTopPadding() const
{
    return AnswerAreaModel::resultTopPadding(m_conversation.hidesSearchInput());
}

double ConversationViewState::widgetContentWidth() const
{
    return AnswerAreaModel::widgetContentWidth(m_conversation.responseLayout());
}

void ConversationViewState::refreshAnswerTextWidth()
{
    const double width = AnswerAreaModel::answerTextWidth(m_conversation.responseLayout(), m_layout.horizontalPadding);
    if (width == m_answerTextWidth)
        return;
    m_answerTextWidth = width;
    Q_EMIT answerTextWidthChanged();
}

double ConversationViewState::widgetRowBottomPadding() const
{
    return AnswerAreaModel::widgetRowBottomPadding(m_conversation.responseLayout());
}

QFont ConversationViewState::answerFont() const
{
    return ConversationViewModel::responseFont(m_conversation.defaults());
}

void ConversationViewState::waveTapped()
{
    switch (AnswerAreaModel::tapAction(m_conversation.speech()->inputPhase() == SpeechInputPhase::listening)) {
    case AnswerAreaModel::TapAction::endQuestion:
        m_conversation.toggleMic();
        break;
    case AnswerAreaModel::TapAction::cancelTurn:
        m_conversation.cancel();
        break;
    }
}

// The generated picture.

bool ConversationViewState::saveResultImage()
{
    const QByteArray png = resultImage();
    if (png.isEmpty() || !m_fileManager)
        return false;
    return ImageSaver::saveToDownloads(png, m_clock, *m_fileManager).has_value();
}

void ConversationViewState::dragResultImage(QQuickItem *source)
{
    const QByteArray png = resultImage();
    if (png.isEmpty() || !source)
        return;
    auto *drag = new QDrag(source);
    drag->setMimeData(ImageDragProvider::make(png));
    // The preview: the picture at most 220 points wide, its corners rounded.
    QImage picture;
    if (picture.loadFromData(png)) {
        const qreal ratio = source->window() ? source->window()->effectiveDevicePixelRatio() : 1;
        QImage scaled = picture.width() > 220 * ratio
            ? picture.scaledToWidth(int(220 * ratio), Qt::SmoothTransformation)
            : picture;
        QPixmap preview(scaled.size());
        preview.fill(Qt::transparent);
        QPainter painter(&preview);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(QPointF(0, 0), scaled.size()), 10 * ratio, 10 * ratio);
        painter.setClipPath(rounded);
        painter.drawImage(0, 0, scaled);
        painter.end();
        preview.setDevicePixelRatio(ratio);
        drag->setPixmap(preview);
    }
    drag->exec(Qt::CopyAction);
}

// The error line.

QString ConversationViewState::errorText() const
{
    return m_conversation.errorTextOrEmpty();
}

bool ConversationViewState::errorIsOfflineCard() const
{
    const std::optional<QString> &text = m_conversation.errorText();
    return text && NotchNotice::isOfflineCard(*text);
}

bool ConversationViewState::online() const
{
    return m_conversation.connectivity().isOnline();
}

// Example prompts.

QStringList ConversationViewState::usableSuggestions() const
{
    const Preferences &defaults = m_conversation.defaults();
    QSet<QString> connected = m_conversation.managed()->suggestionToolkits();
    if (AppleCalendarPreference::isOn(defaults) && m_conversation.calendar().hasFullAccess())
        connected.insert(QStringLiteral("applecalendar"));
    if (defaults.boolValue(AppleNotesPreference::enabledKey))
        connected.insert(QStringLiteral("applenotes"));
    return SuggestionCatalog::available(defaults.boolValue(DefaultsKey::fileContextEnabled), true, connected);
}

void ConversationViewState::refreshSuggestions()
{
    m_suggestions->setUsable(usableSuggestions());
}

// Escape.

void ConversationViewState::escapePressed()
{
    if (m_inputs.onboardingActive)
        return;
    if (m_conversation.speech()->inputPhase() == SpeechInputPhase::listening)
        m_conversation.rejectListening();
    m_conversation.newConversation();
    if (closeNotch)
        closeNotch();
}

// Measured heights.

void ConversationViewState::reportHeight(const QString &key, double height)
{
    const auto found = m_reportedHeights.find(key);
    if (found == m_reportedHeights.end())
        m_reportedHeights.insert(key, height);
    else
        *found = std::max(*found, height);
    if (std::exchange(m_heightStorePending, true))
        return;
    const QPointer<ConversationViewState> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self)
            self->storeHeights();
    }, Qt::QueuedConnection);
}

void ConversationViewState::storeHeights()
{
    m_heightStorePending = false;
    const QHash<QString, double> reported = std::exchange(m_reportedHeights, {});
    for (auto it = reported.cbegin(); it != reported.cend(); ++it) {
        if (it.key() == searchBoxKey)
            m_conversation.setSearchBoxHeight(it.value());
        else if (it.key() == attachmentsRowKey)
            m_conversation.setAttachmentsRowHeight(it.value());
        else if (it.key() == suggestionKey)
            m_conversation.setSuggestionHeight(it.value());
        else if (it.key() == waveContentKey)
            m_conversation.setWaveContentHeight(it.value());
        else if (it.key() == resultContentKey)
            m_conversation.setResultContentHeight(it.value());
    }
}

} // namespace Tessaline
