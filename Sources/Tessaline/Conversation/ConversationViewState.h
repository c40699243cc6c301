#pragma once

#include "Tessaline/Conversation/AttachmentListModel.h"
#include "Tessaline/Conversation/ConversationLayoutState.h"
#include "Tessaline/Conversation/QuestionFieldState.h"
#include "Tessaline/Conversation/ResultWidgetsModel.h"
#include "Tessaline/Conversation/SuggestionTicker.h"
#include "Tessaline/Conversation/TranscriptWordModel.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QObject>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace Tessaline {

class Clock;
class ConversationViewModel;
namespace Platform {
class FileManager;
}
class MusicManager;

// What the conversation view draws, decided in one place: the layout of the
// open notch's conversation (which surface fills the content area, spacing,
// paddings, which parts show and take input), the question field's tests
// and control, the answer area's lines, the attachments, the example
// prompts, the keyboard focus and Escape; and the five measured heights the
// view reports, stored into the conversation after the layout pass. The
// notch sets which other features' surfaces stand in; everything else it
// reads from the conversation, the media player and the preferences. Main
// thread.
class ConversationViewState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The conversation view's state is created with the notch.")
    // Layout.
    Q_PROPERTY(QString surface READ surfaceName NOTIFY layoutChanged)
    Q_PROPERTY(bool mediaInInputFace READ mediaInInputFace NOTIFY layoutChanged)
    Q_PROPERTY(double spacing READ spacing NOTIFY layoutChanged)
    Q_PROPERTY(double horizontalPadding READ horizontalPadding NOTIFY layoutChanged)
    Q_PROPERTY(double topPadding READ topPadding NOTIFY layoutChanged)
    Q_PROPERTY(double bottomPadding READ bottomPadding NOTIFY layoutChanged)
    Q_PROPERTY(bool alignBottom READ alignBottom NOTIFY layoutChanged)
    Q_PROPERTY(bool showsErrorLine READ showsErrorLine NOTIFY layoutChanged)
    Q_PROPERTY(bool showsAttachmentsRow READ showsAttachmentsRow NOTIFY layoutChanged)
    Q_PROPERTY(bool showsSearchBox READ showsSearchBox NOTIFY layoutChanged)
    Q_PROPERTY(bool searchBoxInteractive READ searchBoxInteractive NOTIFY layoutChanged)
    Q_PROPERTY(bool fieldFocused READ fieldFocused NOTIFY fieldFocusedChanged)
    // The question field.
    Q_PROPERTY(bool placeholderShown READ placeholderShown NOTIFY fieldChanged)
    Q_PROPERTY(QString control READ controlName NOTIFY fieldChanged)
    Q_PROPERTY(bool asksBesideMicrophone READ asksBesideMicrophone NOTIFY fieldChanged)
    Q_PROPERTY(bool voiceAvailable READ voiceAvailable NOTIFY fieldChanged)
    Q_PROPERTY(QString microphoneTooltip READ microphoneTooltip NOTIFY fieldChanged)
    Q_PROPERTY(QString keycapLabel READ keycapLabel NOTIFY fieldChanged)
    // The answer area.
    Q_PROPERTY(bool waveShowsTranscript READ waveShowsTranscript NOTIFY answerChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY answerChanged)
    Q_PROPERTY(QString activityAppName READ activityAppName NOTIFY answerChanged)
    // The activity's service by its icon's key; empty for none.
    Q_PROPERTY(QString activityAppKey READ activityAppKey NOTIFY answerChanged)
    Q_PROPERTY(QString resultKey READ resultKey NOTIFY answerChanged)
    // The whole text on a change of the answer; streamed text arrives
    // through resultTextAppended.
    Q_PROPERTY(QString resultText READ resultText NOTIFY answerChanged)
    Q_PROPERTY(bool hasResultText READ hasResultText NOTIFY answerChanged)
    Q_PROPERTY(bool hasResultImage READ hasResultImage NOTIFY answerChanged)
    Q_PROPERTY(QByteArray resultImage READ resultImage NOTIFY answerChanged)
    Q_PROPERTY(double resultTopPadding READ resultTopPadding NOTIFY answerChanged)
    Q_PROPERTY(double widgetContentWidth READ widgetContentWidth NOTIFY answerChanged)
    // The width the answer's text is laid out at: what the answer area has
    // once the notch stands open on it.
    Q_PROPERTY(double answerTextWidth READ answerTextWidth NOTIFY answerTextWidthChanged)
    Q_PROPERTY(double widgetRowBottomPadding READ widgetRowBottomPadding NOTIFY answerChanged)
    Q_PROPERTY(QFont answerFont READ answerFont NOTIFY answerChanged)
    Q_PROPERTY(QColor answerColor READ answerColor CONSTANT)
    // The error line.
    Q_PROPERTY(QString errorText READ errorText NOTIFY noticeChanged)
    Q_PROPERTY(bool errorIsOfflineCard READ errorIsOfflineCard NOTIFY noticeChanged)
    Q_PROPERTY(bool online READ online NOTIFY noticeChanged)
    // Parts with their own models.
    Q_PROPERTY(Tessaline::TranscriptWordModel *transcriptWords READ transcriptWords CONSTANT)
    Q_PROPERTY(Tessaline::SuggestionTicker *suggestions READ suggestions CONSTANT)
    Q_PROPERTY(QFont suggestionFont READ answerFont NOTIFY answerChanged)
    Q_PROPERTY(Tessaline::AttachmentListModel *pendingAttachments READ pendingAttachments CONSTANT)
    Q_PROPERTY(Tessaline::AttachmentListModel *contextFiles READ contextFiles CONSTANT)
    Q_PROPERTY(Tessaline::ResultWidgetsModel *resultWidgets READ resultWidgets CONSTANT)
    // The clock the widgets' entry animations run on.
    Q_PROPERTY(Tessaline::Clock *clock READ clockObject CONSTANT)
public:
    // The keys of the measured parts.
    static inline const QString searchBoxKey = QStringLiteral("searchBox");
    static inline const QString attachmentsRowKey = QStringLiteral("attachmentsRow");
    static inline const QString suggestionKey = QStringLiteral("suggestion");
    static inline const QString waveContentKey = QStringLiteral("waveContent");
    static inline const QString resultContentKey = QStringLiteral("resultContent");

    ConversationViewState(ConversationViewModel &conversation, MusicManager &music, Clock &clock,
                          QObject *parent = nullptr);
    ~ConversationViewState() override;

    // Other features' surfaces that take the content area's place, as the
    // notch sees them.
    void setOnboardingActive(bool active);
    void setDictationActive(bool active);
    void setSystemHUDReading(bool reading);

    [[nodiscard]] Clock &clock() const { return m_clock; }
    [[nodiscard]] const ConversationLayoutState &layout() const { return m_layout; }
    [[nodiscard]] QString surfaceName() const { return ConversationLayoutState::surfaceName(m_layout.surface); }
    [[nodiscard]] bool mediaInInputFace() const { return m_layout.mediaInInputFace; }
    [[nodiscard]] double spacing() const { return m_layout.spacing; }
    [[nodiscard]] double horizontalPadding() const { return m_layout.horizontalPadding; }
    [[nodiscard]] double topPadding() const { return m_layout.topPadding; }
    [[nodiscard]] double bottomPadding() const { return m_layout.bottomPadding; }
    [[nodiscard]] bool alignBottom() const { return m_layout.alignBottom; }
    [[nodiscard]] bool showsErrorLine() const { return m_layout.showsErrorLine; }
    [[nodiscard]] bool showsAttachmentsRow() const { return m_layout.showsAttachmentsRow; }
    [[nodiscard]] bool showsSearchBox() const { return m_layout.showsSearchBox; }
    [[nodiscard]] bool searchBoxInteractive() const { return m_layout.searchBoxInteractive; }
    [[nodiscard]] bool fieldFocused() const { return m_fieldFocused; }

    [[nodiscard]] QuestionFieldState field() const;
    [[nodiscard]] bool placeholderShown() const;
    [[nodiscard]] QString controlName() const { return QuestionFieldState::controlName(field().control()); }
    [[nodiscard]] bool asksBesideMicrophone() const { return field().asksBesideMicrophone(); }
    [[nodiscard]] bool voiceAvailable() const;
    [[nodiscard]] QString microphoneTooltip() const { return field().microphoneTooltip(); }
    [[nodiscard]] QString keycapLabel() const;

    [[nodiscard]] bool waveShowsTranscript() const;
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QString activityAppName() const;
    [[nodiscard]] QString activityAppKey() const;
    [[nodiscard]] QString resultKey() const;
    [[nodiscard]] QString resultText() const;
    [[nodiscard]] bool hasResultText() const;
    [[nodiscard]] bool hasResultImage() const;
    [[nodiscard]] QByteArray resultImage() const;
    [[nodiscard]] double resultTopPadding() const;
    [[nodiscard]] double widgetContentWidth() const;
    [[nodiscard]] double answerTextWidth() const { return m_answerTextWidth; }
    [[nodiscard]] double widgetRowBottomPadding() const;
    [[nodiscard]] QFont answerFont() const;
    [[nodiscard]] QColor answerColor() const { return QColor::fromRgbF(1, 1, 1, 0.92f); }

    [[nodiscard]] QString errorText() const;
    [[nodiscard]] bool errorIsOfflineCard() const;
    [[nodiscard]] bool online() const;

    [[nodiscard]] TranscriptWordModel *transcriptWords() const { return m_transcriptWords; }
    [[nodiscard]] SuggestionTicker *suggestions() const { return m_suggestions; }
    [[nodiscard]] AttachmentListModel *pendingAttachments() const { return m_pendingAttachments; }
    [[nodiscard]] AttachmentListModel *contextFiles() const { return m_contextFiles; }
    [[nodiscard]] ResultWidgetsModel *resultWidgets() const { return m_resultWidgets; }
    [[nodiscard]] Clock *clockObject() const { return &m_clock; }

    // The prompts usable now: file context from its switch, the calendar
    // when switched on with full access, the notes when switched on, and
    // the connected managed integrations.
    [[nodiscard]] QStringList usableSuggestions() const;

    // The question field's empty height, and its height and scroll offset
    // over the lines its text edit laid out, `textHeight` tall
    // (QuestionFieldState).
    Q_INVOKABLE [[nodiscard]] double fieldLineHeight(const QFont &font) const
    {
        return QuestionFieldState::lineHeight(font);
    }
    Q_INVOKABLE [[nodiscard]] double fieldHeight(QQuickTextDocument *text, double textHeight, double emptyHeight) const;
    Q_INVOKABLE [[nodiscard]] double fieldScroll(QQuickTextDocument *text, double offset, double fieldHeight,
                                                 double textHeight, double caretTop, double emptyHeight) const;

    // The view came on screen: the field takes the keyboard on the next
    // turn of the event loop, unless a widget hides it.
    Q_INVOKABLE void viewAppeared();
    // Return and the ask pill.
    Q_INVOKABLE void submit();
    // The right control's stop button.
    Q_INVOKABLE void stop();
    // A tap on the wave face: ends the spoken question while listening,
    // else stops the running turn.
    Q_INVOKABLE void waveTapped();
    // A pending card's remove button.
    Q_INVOKABLE void removeAttachment(const QString &attachmentId);
    // Escape, unless onboarding holds the notch: a spoken question in
    // progress is abandoned, the conversation starts afresh and the notch
    // closes.
    Q_INVOKABLE void escapePressed();
    // One measured height of a part (see the keys); the largest report of a
    // key since the last store wins, and it reaches the conversation on the
    // next turn of the event loop. A part that goes reports 0.
    Q_INVOKABLE void reportHeight(const QString &key, double height);

    // The generated picture of the answer: saved into the Downloads folder
    // (and shown in the file manager), true when it was; dragged out of the
    // notch as a PNG file from `source`.
    Q_INVOKABLE bool saveResultImage();
    Q_INVOKABLE void dragResultImage(QQuickItem *source);
    // Where a saved picture is shown; without one saving fails.
    void setFileManager(Platform::FileManager *fileManager) { m_fileManager = fileManager; }

    // Closes the notch; filled by the notch.
    std::function<void()> closeNotch;

Q_SIGNALS:
    void layoutChanged();
    void fieldChanged();
    void answerChanged();
    void answerTextWidthChanged();
    // Streamed text appended to resultText, which held `from` characters
    // before: only the text changed.
    void resultTextAppended(qsizetype from, const QString &added);
    void noticeChanged();
    void fieldFocusedChanged();
    // The field takes (true) or gives up the keyboard now.
    void focusRequested(bool focused);

private:
    void refreshLayout();
    void refreshAnswerTextWidth();
    void refreshSuggestions();
    void setFieldFocused(bool focused);
    void focusLater();
    void storeHeights();

    ConversationViewModel &m_conversation;
    MusicManager &m_music;
    Clock &m_clock;
    ConversationLayoutState::Inputs m_inputs;
    ConversationLayoutState m_layout;
    bool m_layoutKnown = false;
    bool m_fieldFocused = false;
    bool m_hidesSearchInput = false;
    double m_answerTextWidth = 0;
    TranscriptWordModel *m_transcriptWords;
    SuggestionTicker *m_suggestions;
    AttachmentListModel *m_pendingAttachments;
    AttachmentListModel *m_contextFiles;
    ResultWidgetsModel *m_resultWidgets;
    Platform::FileManager *m_fileManager = nullptr;
    QHash<QString, double> m_reportedHeights;
    bool m_heightStorePending = false;
};

} // namespace Tessaline
