#include "Tessaline/Backend/BackendClient.h"

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Core/Logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMetaObject>
#include <QUuid>
#include <QWebSocket>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

#include <coroutine>
#include <deque>

TESSALINE_LOGGING_CATEGORY(lcBackendClient, "BackendClient")

namespace Tessaline {

namespace {

// How long a closed socket waits for the server's side of the closing
// handshake before it lets go.
constexpr Duration closingGrace = std::chrono::seconds(5);

const QString approvalToolName = QStringLiteral("_composio_interaction");

// JSON text is UTF-8; a string holding half of a surrogate pair has no UTF-8
// form (a tool that cut its text in the middle of a character, say).
bool isEncodable(const QString &text)
{
    const qsizetype size = text.size();
    const QChar *chars = text.constData();
    for (qsizetype i = 0; i < size; ++i) {
        if (!chars[i].isSurrogate())
            continue;
        if (chars[i].isHighSurrogate() && i + 1 < size && chars[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        return false;
    }
    return true;
}

bool isEncodable(const QJsonValue &value);

bool isEncodable(const QJsonObject &object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!isEncodable(it.key()) || !isEncodable(it.value()))
            return false;
    }
    return true;
}

bool isEncodable(const QJsonArray &array)
{
    for (const QJsonValue &element : array) {
        if (!isEncodable(element))
            return false;
    }
    return true;
}

bool isEncodable(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return isEncodable(value.toString());
    case QJsonValue::Array:
        return isEncodable(value.toArray());
    case QJsonValue::Object:
        return isEncodable(value.toObject());
    default:
        return true;
    }
}

std::optional<QString> textField(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QJsonObject typed(const QString &type)
{
    return QJsonObject{{QStringLiteral("type"), type}};
}

QJsonObject helloFrame(const QString &accessToken)
{
    QJsonObject frame = typed(QStringLiteral("hello"));
    frame.insert(QStringLiteral("access_token"), accessToken);
    return frame;
}

QJsonObject emptyInputSchema()
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("object")}, {QStringLiteral("properties"), QJsonObject{}}};
}

// A tool as the model reads it; nothing when its definition is not a JSON
// object.
std::optional<QJsonObject> toolEntry(const ToolSpec &tool)
{
    QJsonParseError error;
    const QJsonDocument definition = QJsonDocument::fromJson(tool.definitionJSON.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !definition.isObject())
        return std::nullopt;
    const QJsonObject object = definition.object();
    const QJsonValue description = object.value(QLatin1StringView("description"));
    const QJsonValue schema = object.value(QLatin1StringView("input_schema"));
    return QJsonObject{
        {QStringLiteral("name"), tool.name},
        {QStringLiteral("description"), description.isString() ? description.toString() : QString()},
        {QStringLiteral("input_schema"), schema.isObject() ? schema.toObject() : emptyInputSchema()},
        {QStringLiteral("activity_label"), tool.activityLabel},
    };
}

std::optional<QJsonObject> attachmentEntry(const Attachment &attachment)
{
    switch (attachment.kind) {
    case Attachment::Kind::image:
        if (!attachment.base64)
            return std::nullopt;
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("image")},
                           {QStringLiteral("media_type"), attachment.mediaType},
                           {QStringLiteral("data"), *attachment.base64},
                           {QStringLiteral("filename"), attachment.filename}};
    case Attachment::Kind::pdf:
    case Attachment::Kind::text:
        if (!attachment.text)
            return std::nullopt;
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("text")},
                           {QStringLiteral("text"), *attachment.text},
                           {QStringLiteral("filename"), attachment.filename}};
    }
    return std::nullopt;
}

// The context the backend returned earlier, when it is what it should be: a
// JSON array of objects.
std::optional<QJsonArray> contextMessages(const QByteArray &contextState)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(contextState, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray array = document.array();
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            return std::nullopt;
    }
    return array;
}

QJsonObject sendFrame(const TurnRequest &request)
{
    QJsonObject frame = typed(QStringLiteral("send"));
    frame.insert(QStringLiteral("message"), request.text);
    frame.insert(QStringLiteral("timezone"), request.timezone);
    frame.insert(QStringLiteral("composio_supported"), true);
    frame.insert(QStringLiteral("screen_scope_version"), 1);
    QJsonArray tools;
    for (const ToolSpec &tool : request.tools) {
        if (auto entry = toolEntry(tool))
            tools.append(*entry);
    }
    frame.insert(QStringLiteral("tools"), tools);
    if (request.conversationID)
        frame.insert(QStringLiteral("conversation_id"), *request.conversationID);
    if (request.contextState) {
        if (auto messages = contextMessages(*request.contextState))
            frame.insert(QStringLiteral("context_state"), *messages);
    }
    if (!request.memoryFacts.isEmpty())
        frame.insert(QStringLiteral("memory_facts"), QJsonArray::fromStringList(request.memoryFacts));
    QJsonArray attachments;
    for (const Attachment &attachment : request.attachments) {
        if (auto entry = attachmentEntry(attachment))
            attachments.append(*entry);
    }
    if (!attachments.isEmpty())
        frame.insert(QStringLiteral("attachments"), attachments);
    return frame;
}

// The tools that were offered (their definitions parse), by name; the first
// of two with one name keeps it.
BackendClient::ToolIndex indexTools(const QList<ToolSpec> &tools)
{
    BackendClient::ToolIndex index;
    for (const ToolSpec &tool : tools) {
        if (!index.contains(tool.name) && toolEntry(tool))
            index.insert(tool.name, tool);
    }
    return index;
}

QJsonObject toolResult(const QString &callID, const QString &content, bool isError = false)
{
    QJsonObject frame = typed(QStringLiteral("tool_result"));
    frame.insert(QStringLiteral("call_id"), callID);
    frame.insert(QStringLiteral("content"), content);
    if (isError)
        frame.insert(QStringLiteral("is_error"), true);
    return frame;
}

// The "operation_id" of an approval request: a UUID in its 36-character form.
std::optional<QString> approvalOperationID(const QByteArray &arguments)
{
    const QJsonDocument document = QJsonDocument::fromJson(arguments);
    if (!document.isObject())
        return std::nullopt;
    const auto id = textField(document.object(), QLatin1StringView("operation_id"));
    if (!id || id->size() != 36 || QUuid::fromString(*id).isNull())
        return std::nullopt;
    return id;
}

// The product side of a tool name: the connected service it belongs to.
const QHash<QString, QString> &integrationTable()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> byName;
        const auto add = [&byName](const QString &provider, std::initializer_list<const char *> names) {
            for (const char *name : names)
                byName.insert(QString::fromLatin1(name), provider);
        };
        add(QStringLiteral("google"),
            {"search_email", "read_email", "compose_email", "search_drive", "read_drive_file", "create_google_doc",
             "append_to_google_doc", "create_google_sheet", "append_to_google_sheet", "read_google_sheet"});
        add(QStringLiteral("slack"), {"search_slack", "read_slack_channel", "list_slack_channels", "compose_slack_message"});
        add(QStringLiteral("notion"), {"search_notion", "read_notion_page", "create_notion_page", "append_to_notion_page"});
        add(QStringLiteral("obsidian"), {"search_obsidian", "read_obsidian_note", "create_obsidian_note"});
        add(QStringLiteral("applenotes"),
            {"search_apple_notes", "read_apple_note", "create_apple_note", "append_to_apple_note"});
        add(QStringLiteral("applecalendar"),
            {"get_calendar_events", "compose_calendar_event", "edit_calendar_event", "delete_calendar_event"});
        return byName;
    }();
    return table;
}

TransportError connectionTimedOut()
{
    return {TransportError::timedOut, QStringLiteral("The request timed out.")};
}

// Ends a scheduled piece of work when the scope that armed it ends.
struct ScheduledGuard
{
    ScheduledWork work;
    ~ScheduledGuard() { work.cancel(); }
};

} // namespace

// The connection of one turn: sends frames, receives decoded frames one at a
// time (racing each receive against a time-out), and can be interrupted by
// the turn's cancellation. Used only by the turn's coroutine, on its thread.
// After closeGoingAway() it lets go of itself once the server has answered
// the close (or after a short grace). A clock that goes away (the
// application being torn down with a turn open) interrupts the turn like a
// cancellation, and the socket never touches it again.
class BackendSocket : public QObject
{
public:
    explicit BackendSocket(Clock &clock) : m_clock(&clock)
    {
        connect(&clock, &QObject::destroyed, this, [this] { interrupt(); });
        // Nothing past the cap is read: a larger message (or a frame that
        // announces one) closes the connection with 1009.
        m_socket.setMaxAllowedIncomingMessageSize(quint64(BackendClient::maximumMessageSize));
        m_socket.setMaxAllowedIncomingFrameSize(quint64(BackendClient::maximumMessageSize));
        connect(&m_socket, &QWebSocket::connected, this, [this] {
            m_connected = true;
            wake();
        });
        connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &message) {
            m_messages.push_back(message.toUtf8());
            wake();
        });
        connect(&m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &message) {
            m_messages.push_back(message);
            wake();
        });
        connect(&m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                [this](QAbstractSocket::SocketError error) {
                    // The first error says what happened.
                    if (!m_error)
                        m_error = TransportError::fromWebSocket(m_socket, error);
                    wake();
                });
        connect(&m_socket, &QWebSocket::disconnected, this, [this] {
            m_connected = false;
            m_disconnected = true;
            wake();
        });
    }

    // Connects; a refused or failed connection is the transport's error, and
    // a connection that takes longer than `timeout` has timed out.
    QCoro::Task<std::optional<ClientError>> open(QUrl url, Duration timeout)
    {
        if (m_interrupted || !m_clock)
            co_return ClientError(CancellationError{});
        m_socket.open(url);
        m_timedOut = false;
        ScheduledGuard timer{m_clock->schedule(
            timeout,
            [this] {
                m_timedOut = true;
                wake();
            },
            this)};
        while (true) {
            if (m_interrupted)
                co_return ClientError(CancellationError{});
            if (m_connected)
                co_return std::nullopt;
            if (const auto failure = this->failure())
                co_return ClientError(*failure);
            if (m_timedOut)
                co_return ClientError(connectionTimedOut());
            co_await Wake{this};
        }
    }

    // The next frame, or why there is none. The first of these decides: a
    // frame (or an unreadable message), the connection failing, `timeout`
    // passing on the clock (timedOut), the turn being cancelled.
    QCoro::Task<std::expected<BackendClient::Frame, ClientError>> receive(Duration timeout)
    {
        if (m_interrupted || !m_clock)
            co_return std::unexpected(ClientError(CancellationError{}));
        m_timedOut = false;
        ScheduledGuard timer{m_clock->schedule(
            timeout,
            [this] {
                m_timedOut = true;
                wake();
            },
            this)};
        while (true) {
            if (m_interrupted)
                co_return std::unexpected(ClientError(CancellationError{}));
            if (!m_messages.empty() && ++m_readInARow > messagesInARow) {
                // Messages that arrived together are read a few at a time,
                // from the event loop: the thread has other work between.
                m_readInARow = 0;
                co_await Wake{this, true};
                continue;
            }
            if (!m_messages.empty()) {
                const QByteArray message = std::move(m_messages.front());
                m_messages.pop_front();
                // (An if, not a conditional expression: g++ 12 miscompiles a
                // co_await inside one, and the heap is damaged.)
                std::optional<std::expected<BackendClient::Frame, BackendError>> frame;
                if (message.size() < decodedAside)
                    frame = BackendClient::decodeFrame(message);
                else
                    frame = co_await QtConcurrent::run(&BackendClient::decodeFrame, message, BackendClient::maximumMessageSize);
                if (!*frame)
                    co_return std::unexpected(ClientError(frame->error()));
                co_return std::move(**frame);
            }
            if (const auto failure = this->failure())
                co_return std::unexpected(ClientError(BackendError::connectionFailed(failure->description)));
            if (m_timedOut)
                co_return std::unexpected(ClientError(BackendError::timedOut()));
            co_await Wake{this};
        }
    }

    // Sends one frame as a text message.
    [[nodiscard]] std::optional<ClientError> send(const QJsonObject &frame)
    {
        if (!isEncodable(frame))
            return ClientError(BackendError::connectionFailed(QStringLiteral("couldn't encode a frame")));
        if (m_connected && m_socket.isValid()) {
            const QString text = QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
            if (m_socket.sendTextMessage(text) > 0)
                return std::nullopt;
        }
        return ClientError(failure().value_or(
            TransportError{TransportError::networkConnectionLost, QStringLiteral("The network connection was lost.")}));
    }

    // The turn was cancelled: a pending open or receive ends at once.
    void interrupt()
    {
        m_interrupted = true;
        wake();
    }

    // Closes with 1001 and no reason.
    void closeGoingAway()
    {
        const auto state = m_socket.state();
        if (state == QAbstractSocket::UnconnectedState) {
            deleteLater();
            return;
        }
        connect(&m_socket, &QWebSocket::disconnected, this, &QObject::deleteLater);
        if (state == QAbstractSocket::ConnectedState)
            m_socket.close(QWebSocketProtocol::CloseCodeGoingAway);
        else
            m_socket.abort();
        // Without its clock the application is going away: the server's
        // answer (or the connection dropping) alone lets the socket go.
        if (m_clock)
            m_clock->schedule(closingGrace, [this] { deleteLater(); }, this);
    }

private:
    // Why the connection is unusable, if it is: the socket's first error, or
    // else its closing. Both arrive in one go from the socket, before the
    // turn resumes.
    [[nodiscard]] std::optional<TransportError> failure() const
    {
        if (m_error)
            return m_error;
        if (m_disconnected && m_socket.closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
            return TransportError{TransportError::networkConnectionLost,
                                  QStringLiteral("a message was larger than %1 bytes (1009)")
                                      .arg(BackendClient::maximumMessageSize)};
        if (m_disconnected)
            return TransportError{TransportError::networkConnectionLost,
                                  QStringLiteral("the server closed the connection (%1)").arg(int(m_socket.closeCode()))};
        return std::nullopt;
    }

    // Waits for the next wake(); `now` wakes at once, from the event loop.
    struct Wake
    {
        BackendSocket *socket;
        bool now = false;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            socket->m_waiter = handle;
            if (now)
                socket->wake();
        }
        void await_resume() const noexcept { socket->m_readInARow = 0; }
    };

    // Resumes the waiting turn from the event loop, never from inside the
    // socket's own signal.
    void wake()
    {
        if (!m_waiter || m_wakeQueued)
            return;
        m_wakeQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_wakeQueued = false;
                if (const auto handle = std::exchange(m_waiter, {}))
                    handle.resume();
            },
            Qt::QueuedConnection);
    }

    // A message this long or longer (a long piece of an answer, a picture)
    // is parsed on a pool thread: its frame comes after the same wait, and
    // the thread meanwhile goes on with its other work.
    static constexpr qsizetype decodedAside = 256 * 1024;
    // Messages read at most before the turn waits for the event loop, and
    // those read since it last did.
    static constexpr int messagesInARow = 256;
    int m_readInARow = 0;
    QPointer<Clock> m_clock;
    QWebSocket m_socket;
    std::deque<QByteArray> m_messages;
    std::optional<TransportError> m_error;
    bool m_connected = false;
    bool m_disconnected = false;
    bool m_interrupted = false;
    bool m_timedOut = false;
    bool m_wakeQueued = false;
    std::coroutine_handle<> m_waiter;
};

struct BackendClient::Environment
{
    QPointer<AuthStore> auth;
    // Gone when the application is torn down with the turn still open.
    QPointer<Clock> clock;
    QUrl chatURL;
    Duration frameTimeout;
    std::function<void(const QString &provider)> onIntegrationUsed;
    ActionReviewMaker makeActionReview;
};

// What the consumer's cancellation reaches while the turn runs.
struct BackendClient::TurnState
{
    bool cancelled = false;
    QPointer<BackendSocket> socket;
    std::weak_ptr<ActionReview> approval;
};

BackendClient::BackendClient(AuthStore &auth, Clock &clock, AppConfig config)
    : m_auth(&auth), m_clock(clock), m_config(std::move(config))
{
}

BackendClient::~BackendClient() = default;

AgentEventStream BackendClient::runTurn(TurnRequest request)
{
    auto [stream, sink] = makeAgentEventStream();
    auto environment = std::make_shared<Environment>();
    environment->auth = m_auth;
    environment->clock = &m_clock;
    environment->chatURL = BackendEndpoints::chatURL(m_config.backendBaseURL());
    environment->frameTimeout = m_frameTimeout;
    environment->onIntegrationUsed = onIntegrationUsed;
    environment->makeActionReview = makeActionReview;
    turn(std::move(environment), std::move(request), std::move(sink));
    return std::move(stream);
}

std::optional<QString> BackendClient::integrationProvider(const QString &toolName)
{
    const auto &table = integrationTable();
    const auto it = table.constFind(toolName);
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

QJsonObject BackendClient::sendFrame(const TurnRequest &request)
{
    return ::Tessaline::sendFrame(request);
}

bool BackendClient::isSendable(const QJsonObject &frame)
{
    return ::Tessaline::isEncodable(frame);
}

std::expected<BackendClient::Frame, BackendError> BackendClient::decodeFrame(const QByteArray &message, qint64 maximumSize)
{
    const auto unreadable = [] { return std::unexpected(BackendError::connectionFailed(QStringLiteral("unreadable frame"))); };
    if (message.size() > maximumSize)
        return std::unexpected(
            BackendError::connectionFailed(QStringLiteral("a message was larger than %1 bytes").arg(maximumSize)));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return unreadable();
    const QJsonObject object = document.object();
    const auto type = textField(object, QLatin1StringView("type"));
    if (!type)
        return unreadable();

    if (*type == QLatin1StringView("text_delta"))
        return Frame{Frame::TextDelta{textField(object, QLatin1StringView("text")).value_or(QString())}};
    if (*type == QLatin1StringView("status"))
        return Frame{Frame::Status{textField(object, QLatin1StringView("label")), textField(object, QLatin1StringView("app"))}};
    if (*type == QLatin1StringView("tool_call")) {
        Frame::ToolCall call;
        call.callID = textField(object, QLatin1StringView("call_id")).value_or(QString());
        call.name = textField(object, QLatin1StringView("name")).value_or(QString());
        const QJsonValue arguments = object.value(QLatin1StringView("arguments"));
        const QJsonObject argumentsObject = arguments.isObject() ? arguments.toObject() : QJsonObject();
        call.argumentsData = isEncodable(argumentsObject) ? QJsonDocument(argumentsObject).toJson(QJsonDocument::Compact)
                                                          : QByteArrayLiteral("{}");
        return Frame{std::move(call)};
    }
    if (*type == QLatin1StringView("final_answer"))
        return Frame{Frame::FinalAnswer{textField(object, QLatin1StringView("text")).value_or(QString())}};
    if (*type == QLatin1StringView("turn_started")) {
        auto id = textField(object, QLatin1StringView("conversation_id"));
        if (!id)
            return unreadable();
        return Frame{Frame::ConversationID{std::move(*id)}};
    }
    if (*type == QLatin1StringView("context_state")) {
        const QJsonValue messages = object.value(QLatin1StringView("messages"));
        if (!messages.isArray())
            return unreadable();
        const QJsonArray array = messages.toArray();
        for (const QJsonValue &element : array) {
            if (!element.isObject())
                return unreadable();
        }
        if (!isEncodable(array))
            return unreadable();
        return Frame{Frame::ContextState{QJsonDocument(array).toJson(QJsonDocument::Compact)}};
    }
    if (*type == QLatin1StringView("image_generated")) {
        const auto data = textField(object, QLatin1StringView("data"));
        if (!data)
            return unreadable();
        auto decoded = QByteArray::fromBase64Encoding(data->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // Text outside Latin-1 is no base64 either.
        if (!decoded || QString::fromLatin1(data->toLatin1()) != *data)
            return unreadable();
        return Frame{Frame::ImageGenerated{std::move(*decoded)}};
    }
    if (*type == QLatin1StringView("error")) {
        // An empty code names no kind of failure, and an empty message says
        // nothing to the user: both count as absent.
        const auto said = [&](QLatin1StringView key) {
            auto text = textField(object, key);
            return text && !text->isEmpty() ? text : std::nullopt;
        };
        return Frame{Frame::Error{said(QLatin1StringView("code")).value_or(QStringLiteral("internal")),
                                  said(QLatin1StringView("message")).value_or(QStringLiteral("Something went wrong."))}};
    }
    if (*type == QLatin1StringView("ready"))
        return Frame{Frame::Ready{}};
    if (*type == QLatin1StringView("turn_done"))
        return Frame{Frame::TurnDone{}};
    return unreadable();
}

QCoro::Task<void> BackendClient::turn(std::shared_ptr<const Environment> environment, TurnRequest request,
                                      AgentEventSink sink)
{
    auto state = std::make_shared<TurnState>();
    sink.onCancel([weak = std::weak_ptr<TurnState>(state)] {
        const auto turnState = weak.lock();
        if (!turnState)
            return;
        turnState->cancelled = true;
        if (turnState->socket)
            turnState->socket->interrupt();
        if (const auto review = turnState->approval.lock())
            review->cancel();
    });

    const std::optional<ClientError> failure = co_await converse(environment, std::move(request), sink, state);

    // Every way out closes the connection with 1001.
    if (state->socket)
        state->socket->closeGoingAway();
    if (failure)
        qCInfo(lcBackendClient) << "turn ended:" << describe(*failure);
    else
        qCInfo(lcBackendClient) << "turn ended";
    sink.yield(AgentEvent::status());
    if (failure)
        sink.fail(*failure);
    else
        sink.finish();
}

QCoro::Task<std::optional<ClientError>> BackendClient::converse(std::shared_ptr<const Environment> environment,
                                                                TurnRequest request, AgentEventSink sink,
                                                                std::shared_ptr<TurnState> state)
{
    // 1. A fresh access token; without one there is no turn.
    if (!environment->auth)
        co_return ClientError(BackendError::notSignedIn());
    const auto token = co_await environment->auth->accessToken();
    if (!token)
        co_return ClientError(BackendError::notSignedIn());
    if (state->cancelled)
        co_return ClientError(CancellationError{});

    // 2. A new connection; the token travels only in the first frame.
    if (!environment->clock)
        co_return ClientError(CancellationError{});
    auto *socket = new BackendSocket(*environment->clock);
    state->socket = socket;
    if (auto failure = co_await socket->open(environment->chatURL, environment->frameTimeout))
        co_return failure;

    // 3. Authenticate.
    if (auto failure = socket->send(helloFrame(*token)))
        co_return failure;

    // 4. The greeting. It is awaited as long as any frame; a cancellation
    // meanwhile ends the turn before the question goes out.
    auto greeting = co_await socket->receive(environment->frameTimeout);
    if (!greeting)
        co_return greeting.error();
    if (!greeting->as<Frame::Ready>())
        co_return ClientError(BackendError::connectionFailed(QStringLiteral("unexpected greeting from the server")));

    // 5. The question with the turn's tools.
    qCInfo(lcBackendClient) << "sending a question of" << request.text.size() << "characters with" << request.tools.size()
                            << "tools";
    if (auto failure = socket->send(sendFrame(request)))
        co_return failure;

    // 6. The tools by name.
    const ToolIndex tools = indexTools(request.tools);

    // 7. One frame at a time.
    while (true) {
        if (state->cancelled) {
            [[maybe_unused]] const auto ignored = socket->send(typed(QStringLiteral("cancel")));
            co_return std::nullopt;
        }
        auto frame = co_await socket->receive(environment->frameTimeout);
        if (!frame) {
            const auto *backend = std::get_if<BackendError>(&frame.error());
            if (backend && backend->kind == BackendError::Kind::timedOut) {
                [[maybe_unused]] const auto ignored = socket->send(typed(QStringLiteral("cancel")));
            }
            co_return frame.error();
        }
        const Frame::Value &value = frame->value;
        if (const auto *id = std::get_if<Frame::ConversationID>(&value)) {
            sink.yield(AgentEvent::conversationID(id->id));
        } else if (const auto *context = std::get_if<Frame::ContextState>(&value)) {
            sink.yield(AgentEvent::contextState(context->data));
        } else if (const auto *delta = std::get_if<Frame::TextDelta>(&value)) {
            sink.yield(AgentEvent::textDelta(delta->text));
        } else if (const auto *status = std::get_if<Frame::Status>(&value)) {
            sink.yield(AgentEvent::status(status->label, status->app));
        } else if (const auto *image = std::get_if<Frame::ImageGenerated>(&value)) {
            sink.yield(AgentEvent::imageGenerated(image->data));
        } else if (const auto *answer = std::get_if<Frame::FinalAnswer>(&value)) {
            sink.yield(AgentEvent::finalAnswer(answer->text));
        } else if (const auto *call = std::get_if<Frame::ToolCall>(&value)) {
            // The tool runs here, with no frame read and no timer running,
            // and its result goes back before the next frame is read.
            const QJsonObject result = co_await execute(environment, *call, tools, sink, state);
            if (auto failure = socket->send(result))
                co_return failure;
        } else if (const auto *error = std::get_if<Frame::Error>(&value)) {
            co_return ClientError(BackendError::server(error->code, error->message));
        } else if (std::holds_alternative<Frame::TurnDone>(value)) {
            co_return std::nullopt;
        }
        // A later "ready" is ignored.
    }
}

QCoro::Task<QJsonObject> BackendClient::execute(std::shared_ptr<const Environment> environment, Frame::ToolCall call,
                                                ToolIndex tools, AgentEventSink sink, std::shared_ptr<TurnState> state)
{
    if (call.name == approvalToolName)
        co_return co_await runApproval(environment, std::move(call), std::move(sink), std::move(state));
    const auto it = tools.constFind(call.name);
    if (it != tools.constEnd() && it->handler)
        co_return co_await runLocalTool(environment, std::move(call), *it, std::move(sink), std::move(state));
    co_return toolResult(call.callID, QStringLiteral("Unknown tool: ") + call.name, true);
}

namespace {

// What a tool attached to its own result, written through its context while
// it runs and read once after it returned.
struct ToolSideEffects
{
    std::optional<QString> finalAnswer;
    std::optional<QString> imageBase64;
    std::optional<QString> imageMediaType;
};

ToolContext makeToolContext(std::shared_ptr<ToolSideEffects> effects, AgentEventSink sink,
                            std::function<bool()> isCancelled)
{
    ToolContext context;
    context.isCancelled = std::move(isCancelled);
    context.emit = [effects, sink](AgentEvent event) {
        if (const auto *answer = event.as<AgentEvent::FinalAnswer>()) {
            effects->finalAnswer = answer->text;
            return;
        }
        sink.yield(std::move(event));
    };
    context.attachImage = [effects](QString base64, QString mediaType) {
        effects->imageBase64 = std::move(base64);
        effects->imageMediaType = std::move(mediaType);
    };
    return context;
}

QJsonObject localToolResult(const QString &callID, const QString &content, const ToolSideEffects &effects)
{
    QJsonObject frame = toolResult(callID, content);
    if (effects.finalAnswer)
        frame.insert(QStringLiteral("final_answer"), *effects.finalAnswer);
    if (effects.imageBase64 && effects.imageMediaType)
        frame.insert(QStringLiteral("image"), QJsonObject{{QStringLiteral("data"), *effects.imageBase64},
                                                          {QStringLiteral("media_type"), *effects.imageMediaType}});
    return frame;
}

} // namespace

QCoro::Task<QJsonObject> BackendClient::runLocalTool(std::shared_ptr<const Environment> environment, Frame::ToolCall call,
                                                     ToolSpec tool, AgentEventSink sink,
                                                     std::shared_ptr<TurnState> state)
{
    auto effects = std::make_shared<ToolSideEffects>();
    qCDebug(lcBackendClient) << "running tool" << tool.name;
    // The handler may outlive the turn's state only as a weak reference.
    std::function<bool()> cancelled = [weak = std::weak_ptr(state)] {
        const auto turn = weak.lock();
        return !turn || turn->cancelled;
    };
    const QString content =
        co_await tool.handler(call.argumentsData, makeToolContext(effects, sink, std::move(cancelled)));
    if (const auto provider = integrationProvider(tool.name); provider && environment->onIntegrationUsed)
        environment->onIntegrationUsed(*provider);
    co_return localToolResult(call.callID, content, *effects);
}

QCoro::Task<QJsonObject> BackendClient::runApproval(std::shared_ptr<const Environment> environment, Frame::ToolCall call,
                                                    AgentEventSink sink, std::shared_ptr<TurnState> state)
{
    const auto operationID = approvalOperationID(call.argumentsData);
    if (!operationID)
        co_return toolResult(call.callID, QStringLiteral("Invalid app action."), true);
    if (!environment->auth || !environment->clock || !environment->makeActionReview)
        co_return toolResult(call.callID, ActionReview::cancelledOutput());

    // The store lives on this (the main) thread; whoever lets go last
    // deletes it from its event loop.
    std::shared_ptr<ManagedIntegrations> store(new ManagedIntegrations(*environment->auth),
                                               [](QObject *object) { object->deleteLater(); });
    ActionReviewCard card = environment->makeActionReview(std::move(store), *operationID, *environment->clock);

    sink.yield(AgentEvent::widget(std::move(card.widget)));

    state->approval = card.review;
    const QString output = co_await card.review->wait();
    state->approval.reset();
    co_return toolResult(call.callID, output);
}

} // namespace Tessaline
