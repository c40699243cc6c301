#pragma once

#include "Tessaline/Turn/ClientError.h"
#include "Tessaline/Turn/ChatModels.h"
#include "Tessaline/Turn/NotchWidget.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include "Tessaline/Core/Coroutines.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace Tessaline {

// Regions of one display to mark on screen.
struct ScreenHighlight
{
    struct Region
    {
        // Fractions of the display's width and height, each from 0 to 1.
        QRectF normalizedRect;
        std::optional<QString> label;
        // The region's number when the regions are the steps of a task.
        std::optional<int> step;
    };

    // In the order in which they are shown or stepped through.
    QList<Region> regions;
    // The display's frame in the window system's screen coordinates.
    QRectF displayFrame;
    // The same display's bounds as the screen capture reported them.
    QRectF displayBounds;
};

// One event of a running turn. The cases, in their declared order (the
// variant's index is the case's number).
struct AgentEvent
{
    struct TextDelta { QString text; };
    struct Status { std::optional<QString> text; std::optional<QString> app; };
    struct ImageGenerated { QByteArray data; };
    struct Widget { NotchWidget widget; };
    struct AttachmentAdded { Attachment attachment; };
    struct ConversationID { QString id; };
    struct ContextState { QByteArray data; };
    struct GuideFinished { QString text; };
    struct ScreenReadingActive { bool active = false; };
    struct HighlightRegion { ScreenHighlight highlight; };
    struct FinalAnswer { QString text; };
    struct RequestAutoClose {};
    struct GuideCancelled {};

    enum class Case {
        textDelta,
        status,
        imageGenerated,
        widget,
        attachmentAdded,
        conversationID,
        contextState,
        guideFinished,
        screenReadingActive,
        highlightRegion,
        finalAnswer,
        requestAutoClose,
        guideCancelled,
    };

    using Value = std::variant<TextDelta, Status, ImageGenerated, Widget, AttachmentAdded, ConversationID, ContextState,
                               GuideFinished, ScreenReadingActive, HighlightRegion, FinalAnswer, RequestAutoClose,
                               GuideCancelled>;
    Value value;

    [[nodiscard]] Case kind() const { return Case(value.index()); }
    template<typename T>
    [[nodiscard]] const T *as() const { return std::get_if<T>(&value); }

    [[nodiscard]] static AgentEvent textDelta(QString text) { return {TextDelta{std::move(text)}}; }
    // Both absent: clears the activity line (the last event of every turn).
    [[nodiscard]] static AgentEvent status(std::optional<QString> text = {}, std::optional<QString> app = {})
    {
        return {Status{std::move(text), std::move(app)}};
    }
    [[nodiscard]] static AgentEvent imageGenerated(QByteArray data) { return {ImageGenerated{std::move(data)}}; }
    [[nodiscard]] static AgentEvent widget(NotchWidget widget) { return {Widget{std::move(widget)}}; }
    [[nodiscard]] static AgentEvent attachmentAdded(Attachment attachment) { return {AttachmentAdded{std::move(attachment)}}; }
    [[nodiscard]] static AgentEvent conversationID(QString id) { return {ConversationID{std::move(id)}}; }
    [[nodiscard]] static AgentEvent contextState(QByteArray data) { return {ContextState{std::move(data)}}; }
    [[nodiscard]] static AgentEvent guideFinished(QString text) { return {GuideFinished{std::move(text)}}; }
    [[nodiscard]] static AgentEvent screenReadingActive(bool active) { return {ScreenReadingActive{active}}; }
    [[nodiscard]] static AgentEvent highlightRegion(ScreenHighlight highlight) { return {HighlightRegion{std::move(highlight)}}; }
    [[nodiscard]] static AgentEvent finalAnswer(QString text) { return {FinalAnswer{std::move(text)}}; }
    [[nodiscard]] static AgentEvent requestAutoClose() { return {RequestAutoClose{}}; }
    [[nodiscard]] static AgentEvent guideCancelled() { return {GuideCancelled{}}; }
};

// What a running tool may do besides returning its text. Built afresh for
// every call; both callbacks may be called from any thread and return at once.
struct ToolContext
{
    // Puts an event into the turn's stream (a `finalAnswer` goes back to the
    // backend with this call's result instead).
    std::function<void(AgentEvent)> emit;
    // Attaches one image (base64 text, media type) to this call's result; a
    // later call replaces an earlier one.
    std::function<void(QString base64, QString mediaType)> attachImage;
    // Whether the turn has been cancelled; empty counts as never.
    std::function<bool()> isCancelled;

    [[nodiscard]] bool cancelled() const { return isCancelled && isCancelled(); }
};

// One local tool offered to the agent for one turn.
struct ToolSpec
{
    // Runs one call: the call's arguments as UTF-8 JSON ("{}" when it had
    // none) and the call's context in, the result text for the model out.
    // Handlers never fail: a failure is a result text addressed to the model.
    using Handler = std::function<QCoro::Task<QString>(QByteArray arguments, ToolContext context)>;

    // The name the model calls and the key calls are matched by.
    QString name;
    // The short progress line shown while the tool runs ("Checking your calendar…").
    QString activityLabel;
    // {"name", "description", "input_schema"} as the model is to see the tool.
    QString definitionJSON;
    // Empty: the tool is described to the model, but a call of it is
    // answered as an unknown tool.
    Handler handler;
};

// The input of one turn.
struct TurnRequest
{
    // Announced by the backend in an earlier turn of this conversation.
    std::optional<QString> conversationID;
    // The opaque conversation context from an earlier turn (UTF-8 JSON of an
    // array of objects), returned unread.
    std::optional<QByteArray> contextState;
    // The question as typed or transcribed.
    QString text;
    QList<Attachment> attachments;
    // Offered in this order.
    QList<ToolSpec> tools;
    // Sent with every turn.
    QStringList memoryFacts;
    // The IANA identifier of the system time zone when the turn was built.
    QString timezone;
};

namespace detail {
class AgentEventChannel;
}

// The consumer's end of a turn: the events in the order the provider made
// them, then the end (normal, or with an error). Move-only; destroying it (or
// cancel()) stops listening, which cancels the turn.
class AgentEventStream
{
public:
    explicit AgentEventStream(std::shared_ptr<detail::AgentEventChannel> channel);
    AgentEventStream(AgentEventStream &&other) noexcept;
    AgentEventStream &operator=(AgentEventStream &&other) noexcept;
    AgentEventStream(const AgentEventStream &) = delete;
    AgentEventStream &operator=(const AgentEventStream &) = delete;
    ~AgentEventStream();

    // The next event; nothing once the turn has ended normally; the error
    // that ended it otherwise. Resumes on the thread that made the stream.
    // The stream must outlive the wait. Buffered events are taken at once,
    // `eventsInARow` of them at most: then the next is taken from the event
    // loop, so that however many wait, the reader's thread gets to its other
    // work between them.
    static constexpr int eventsInARow = 128;
    [[nodiscard]] QCoro::Task<std::expected<std::optional<AgentEvent>, ClientError>> next();

    // Stops listening: the provider is told at once; events still buffered
    // are dropped and next() reports the end.
    void cancel();

private:
    std::shared_ptr<detail::AgentEventChannel> m_channel;
};

// The provider's end of a turn. Copyable; every member may be called from
// any thread and never waits (the buffer has no bound).
class AgentEventSink
{
public:
    explicit AgentEventSink(std::shared_ptr<detail::AgentEventChannel> channel);

    void yield(AgentEvent event) const;
    // Ends the stream normally; the first end wins, later ones are ignored.
    void finish() const;
    void fail(ClientError error) const;

    // True once the consumer stopped listening.
    [[nodiscard]] bool isCancelled() const;
    // Called once, on the consumer's thread, when the consumer stops
    // listening (at once when it already has).
    void onCancel(std::function<void()> handler) const;

private:
    std::shared_ptr<detail::AgentEventChannel> m_channel;
};

// A new stream and its sink; the stream resumes its reader on the calling
// thread.
[[nodiscard]] std::pair<AgentEventStream, AgentEventSink> makeAgentEventStream();

// The one interface through which an agent turn is asked for. runTurn returns
// at once; the work runs in the background and feeds the stream.
class AgentProvider
{
public:
    virtual ~AgentProvider() = default;

    [[nodiscard]] virtual AgentEventStream runTurn(TurnRequest request) = 0;
};

} // namespace Tessaline
