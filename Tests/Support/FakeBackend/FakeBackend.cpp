#include "FakeBackend.h"

#include "TestTokens.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>
#include <QWebSocket>
#include <QtEndian>

#include <algorithm>
#include <cmath>

#include <algorithm>

namespace Tessaline::Testing {

namespace {

// The standard chat's one tool call, the chart it draws when asked for one.
const QString standardChartCall = QStringLiteral("standard-chart");
const QString standardScreenCall = QStringLiteral("standard-screen");
const QString standardGuideCall = QStringLiteral("standard-guide");

const QString chatPath = QStringLiteral("/v1/chat");

FakeResponse unauthorized()
{
    return FakeResponse::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("Not signed in.")}}, 401);
}

FakeResponse managedRefusal()
{
    return FakeResponse::json(QJsonObject{{QStringLiteral("detail"), QStringLiteral("Not signed in.")}}, 401);
}

} // namespace

FakeBackend::FakeBackend(Clock &clock, QObject *parent) : FakeHttpServer(clock, parent)
{
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &FakeBackend::acceptWebSocket);
}

FakeBackend::~FakeBackend() = default;

QUrl FakeBackend::chatURL() const
{
    QUrl url = baseURL();
    url.setScheme(QStringLiteral("ws"));
    url.setPath(chatPath);
    return url;
}

void FakeBackend::enqueueChat(ChatScript script)
{
    m_chatScripts.push_back(std::move(script));
}

void FakeBackend::setChatHandler(std::function<void(FakeChatSession &)> handler)
{
    m_chatHandler = std::move(handler);
}

bool FakeBackend::acceptsWebSocket(const RecordedRequest &request)
{
    if (request.path != chatPath)
        return false;
    if (!m_upgradeRefusals.empty()) {
        m_refusing = m_upgradeRefusals.front();
        m_upgradeRefusals.pop_front();
        return false;
    }
    return true;
}

FakeResponse FakeBackend::upgradeRefusal(const RecordedRequest &request)
{
    if (const auto status = std::exchange(m_refusing, std::nullopt))
        return FakeResponse::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("Refused by the test.")}}, *status);
    return FakeHttpServer::upgradeRefusal(request);
}

void FakeBackend::acceptWebSocket()
{
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        if (!socket)
            continue;
        auto *session = new FakeChatSession(std::move(socket), clock(), this);
        m_chatSessions.append(session);
        Q_EMIT chatConnected(session);
        if (!m_chatScripts.empty()) {
            ChatScript script = std::move(m_chatScripts.front());
            m_chatScripts.pop_front();
            session->play(std::move(script));
        } else if (m_chatHandler) {
            m_chatHandler(*session);
        }
    }
}

FakeBackend::SessionPair FakeBackend::issueSession(const QString &email)
{
    ++m_issued;
    const qint64 now = clock().wallNow().toSecsSinceEpoch();
    const QString subject = QUuid::createUuid().toString(QUuid::WithoutBraces);
    SessionPair pair;
    pair.accessToken = TestTokens::make({{QStringLiteral("iss"), m_account.issuer},
                                         {QStringLiteral("sub"), subject},
                                         {QStringLiteral("email"), email},
                                         {QStringLiteral("iat"), now},
                                         {QStringLiteral("exp"), now + qint64(toSeconds(m_account.accessLifetime))},
                                         {QStringLiteral("n"), m_issued}});
    pair.refreshToken = QStringLiteral("refresh-%1-%2").arg(m_issued).arg(QUuid::createUuid().toString(QUuid::Id128));
    m_accessTokens.insert(pair.accessToken, email);
    m_refreshTokens.insert(pair.refreshToken, email);
    return pair;
}

bool FakeBackend::acceptsAccessToken(const QString &token) const
{
    if (!m_accessTokens.contains(token))
        return false;
    const QJsonValue exp = TestTokens::claims(token).value(QStringLiteral("exp"));
    return exp.isDouble() && clock().wallNow().toSecsSinceEpoch() < qint64(exp.toDouble());
}

FakeResponse FakeBackend::profile(const RecordedRequest &request)
{
    if (!acceptsAccessToken(request.bearerToken()))
        return unauthorized();
    if (request.method == "PATCH") {
        const QJsonObject changes = request.json();
        for (auto it = changes.begin(); it != changes.end(); ++it)
            m_profile.insert(it.key(), it.value());
    }
    return FakeResponse::json(m_profile);
}

void FakeBackend::serveStandardAccount(Account account)
{
    m_account = std::move(account);
    m_profile = QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                            {QStringLiteral("email"), m_account.email},
                            {QStringLiteral("first_name"), m_account.firstName},
                            {QStringLiteral("last_name"), m_account.lastName},
                            {QStringLiteral("occupation"), QJsonValue::Null},
                            {QStringLiteral("music_service"), QJsonValue::Null},
                            {QStringLiteral("favorite_sports"), QJsonValue::Null}};

    auto tokenReply = [this](const SessionPair &pair) {
        return FakeResponse::json(QJsonObject{{QStringLiteral("access_token"), pair.accessToken},
                                              {QStringLiteral("refresh_token"), pair.refreshToken},
                                              {QStringLiteral("expires_in"), toSeconds(m_account.accessLifetime)}});
    };
    route("POST", QStringLiteral("/v1/auth/google"), [this, tokenReply](const RecordedRequest &request) {
        if (request.json().value(QStringLiteral("id_token")).toString().isEmpty())
            return FakeResponse::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("id_token is required")}}, 400);
        return tokenReply(issueSession(m_account.email));
    });
    route("POST", QStringLiteral("/v1/auth/refresh"), [this, tokenReply](const RecordedRequest &request) {
        const QString refresh = request.json().value(QStringLiteral("refresh_token")).toString();
        if (!m_refreshTokens.contains(refresh))
            return unauthorized();
        const QString email = m_refreshTokens.take(refresh);
        return tokenReply(issueSession(email));
    });
    route("GET", QStringLiteral("/v1/auth/me"), [this](const RecordedRequest &request) { return profile(request); });
    route("PATCH", QStringLiteral("/v1/auth/me"), [this](const RecordedRequest &request) { return profile(request); });
    route("DELETE", QStringLiteral("/v1/auth/account"), [this](const RecordedRequest &request) {
        if (!acceptsAccessToken(request.bearerToken()))
            return unauthorized();
        if (request.json() != QJsonObject{{QStringLiteral("confirm"), true}})
            return FakeResponse::json(QJsonObject{{QStringLiteral("error"),
                                                   QJsonObject{{QStringLiteral("message"), QStringLiteral("Confirm the deletion.")}}}},
                                      400);
        m_accessTokens.clear();
        m_refreshTokens.clear();
        return FakeResponse::json(QJsonObject{});
    });
    auto accepted = [this](const RecordedRequest &request) {
        return acceptsAccessToken(request.bearerToken()) ? FakeResponse::json(QJsonObject{}) : unauthorized();
    };
    route("PUT", QStringLiteral("/v1/auth/setup"), accepted);
    route("POST", QStringLiteral("/v1/analytics/diagnostics"), accepted);
    route("POST", QStringLiteral("/v1/diagnostics"), accepted);
    // A feedback note is confirmed with the identifier it was sent with.
    route("POST", QStringLiteral("/v1/feedback"), [this](const RecordedRequest &request) {
        if (!acceptsAccessToken(request.bearerToken()))
            return unauthorized();
        return FakeResponse::json(QJsonObject{{QStringLiteral("status"), QStringLiteral("received")},
                                              {QStringLiteral("id"), request.json().value(QStringLiteral("submission_id"))}});
    });
    // The support chat: one conversation, answered at once with a canned reply.
    route("GET", QStringLiteral("/v1/support"), [this](const RecordedRequest &request) {
        if (!acceptsAccessToken(request.bearerToken()))
            return unauthorized();
        if (request.query.queryItemValue(QStringLiteral("mark_read")) == QLatin1String("true"))
            m_supportUnread = 0;
        return FakeResponse::json(supportConversation());
    });
    route("POST", QStringLiteral("/v1/support"), [this](const RecordedRequest &request) {
        if (!acceptsAccessToken(request.bearerToken()))
            return unauthorized();
        const QJsonObject body = request.json();
        m_supportMessages.append(QJsonObject{{QStringLiteral("id"), body.value(QStringLiteral("message_id"))},
                                             {QStringLiteral("from"), QStringLiteral("user")},
                                             {QStringLiteral("text"), body.value(QStringLiteral("text"))}});
        m_supportMessages.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("reply-%1").arg(m_supportMessages.size())},
                                             {QStringLiteral("from"), QStringLiteral("support")},
                                             {QStringLiteral("text"), supportReply}});
        ++m_supportUnread;
        return FakeResponse::json(supportConversation());
    });
    // No analytics project here: the application keeps its events to itself.
    route("GET", QStringLiteral("/v1/analytics/config"), [](const RecordedRequest &) {
        return FakeResponse::json(
            QJsonObject{{QStringLiteral("token"), QJsonValue::Null}, {QStringLiteral("region"), QStringLiteral("us")}});
    });
    route("PUT", QStringLiteral("/v1/analytics/preferences"), accepted);
    setChatHandler([this](FakeChatSession &session) {
        connect(&session, &FakeChatSession::frameReceived, &session, [this, &session](const QJsonObject &received) {
            const QString type = received.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("hello")) {
                if (acceptsAccessToken(received.value(QStringLiteral("access_token")).toString()))
                    session.send(ChatFrames::ready());
                else
                    session.send(ChatFrames::error(QStringLiteral("unauthenticated"), QStringLiteral("Sign in again.")));
            } else if (type == QLatin1String("send")) {
                standardChat(session, received);
            } else if (type == QLatin1String("tool_result")
                       && received.value(QStringLiteral("call_id")) == standardChartCall) {
                finishStandardChart(session);
            } else if (type == QLatin1String("tool_result")
                       && received.value(QStringLiteral("call_id")) == standardScreenCall) {
                // The screen reading answered the user itself.
                session.send(ChatFrames::turnDone());
            } else if (type == QLatin1String("tool_result")
                       && received.value(QStringLiteral("call_id")) == standardGuideCall) {
                // The guide's outcome is the answer.
                session.send(ChatFrames::finalAnswer(received.value(QStringLiteral("content")).toString()));
                session.send(ChatFrames::turnDone());
            }
        });
    });
    serveSpeech();
    serveVision();
    serveControl();
}

QJsonObject FakeBackend::standardControlReply(const QJsonObject &asked)
{
    if (!asked.value(QStringLiteral("history")).toArray().isEmpty())
        return {{QStringLiteral("status"), QStringLiteral("done")},
                {QStringLiteral("note"), QStringLiteral("That was the development backend's guide: "
                                                        "you clicked the middle of the screen.")}};
    return {{QStringLiteral("status"), QStringLiteral("continue")},
            {QStringLiteral("plan"),
             QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("Click the middle of the screen")}},
                        QJsonObject{{QStringLiteral("title"), QStringLiteral("Done")},
                                    {QStringLiteral("text"), QStringLiteral("The development backend guides "
                                                                            "no further.")}}}},
            {QStringLiteral("action"),
             QJsonObject{{QStringLiteral("box"), QJsonArray{400, 400, 600, 600}},
                         {QStringLiteral("label"), QStringLiteral("The middle")},
                         {QStringLiteral("plan_step"), 1}}}};
}

void FakeBackend::serveControl()
{
    route("POST", QStringLiteral("/v1/control"), [this](const RecordedRequest &request) {
        if (!acceptsAccessToken(request.bearerToken()))
            return managedRefusal();
        const QJsonObject asked = request.json();
        if (asked.value(QStringLiteral("image_b64")).toString().isEmpty())
            return FakeResponse::json(QJsonObject{{QStringLiteral("detail"), QStringLiteral("image_b64 is required")}},
                                      422);
        return FakeResponse::json(controlReply ? controlReply(asked) : standardControlReply(asked));
    });
}

QJsonObject FakeBackend::standardVisionReply()
{
    return {{QStringLiteral("answer"), QStringLiteral("This is the development backend's look at your screen: "
                                                      "the middle of it is marked.")},
            {QStringLiteral("highlights"),
             QJsonArray{QJsonObject{{QStringLiteral("box"), QJsonArray{400, 400, 600, 600}},
                                    {QStringLiteral("label"), QStringLiteral("The middle")}}}}};
}

void FakeBackend::serveVision()
{
    route("POST", QStringLiteral("/v1/vision"), [this](const RecordedRequest &request) {
        if (!acceptsAccessToken(request.bearerToken()))
            return managedRefusal();
        if (request.json().value(QStringLiteral("image_b64")).toString().isEmpty())
            return FakeResponse::json(QJsonObject{{QStringLiteral("detail"), QStringLiteral("image_b64 is required")}},
                                      422);
        return FakeResponse::json(visionReply);
    });
}

QJsonObject FakeBackend::managedIntegration(const QString &id, const QString &title, const QString &category,
                                            bool enabled)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("category"), category},
            {QStringLiteral("description"), title + QStringLiteral(" for Tessaline")},
            {QStringLiteral("enabled"), enabled}};
}

QJsonObject FakeBackend::managedAccount(const QString &id, const QString &status, const QString &label)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("status"), status},
            {QStringLiteral("label"), label.isEmpty() ? id : label}};
}

void FakeBackend::managedRoute(const QByteArray &method, const QString &path, Handler handler)
{
    route(method, path, [this, handler = std::move(handler)](const RecordedRequest &request) {
        if (!acceptsAccessToken(request.bearerToken()))
            return managedRefusal();
        return handler(request);
    });
}

namespace {

const QString managedPrefixPath = QStringLiteral("/v1/composio/");

// The segments after the prefix, each percent-decoded on its own.
QStringList managedSegments(const RecordedRequest &request)
{
    QString rest = request.encodedPath.mid(managedPrefixPath.size());
    QStringList segments;
    for (const QString &segment : rest.split(QLatin1Char('/')))
        segments << QUrl::fromPercentEncoding(segment.toLatin1());
    return segments;
}

FakeResponse notFound()
{
    return FakeResponse::json(QJsonObject{{QStringLiteral("detail"), QStringLiteral("Not found.")}}, 404);
}

} // namespace

void FakeBackend::managedPrefix(const QByteArray &method, const QString &prefix, Handler handler)
{
    routePrefix(method, prefix, [this, handler = std::move(handler)](const RecordedRequest &request) {
        if (!acceptsAccessToken(request.bearerToken()))
            return managedRefusal();
        return handler(request);
    });
}

QJsonObject FakeBackend::managedOperationRecord(const QString &id, const QString &toolkit, const QString &tool,
                                                const QString &risk, const QJsonArray &accounts,
                                                const QString &accountID, const QJsonObject &arguments)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("toolkit"), toolkit},
            {QStringLiteral("title"), tool},
            {QStringLiteral("tool"), tool},
            {QStringLiteral("risk"), risk},
            {QStringLiteral("state"), QStringLiteral("pending")},
            {QStringLiteral("accounts"), accounts},
            {QStringLiteral("account_id"), accountID},
            {QStringLiteral("arguments"), arguments},
            {QStringLiteral("approval_token"), QStringLiteral("approval-") + id},
            {QStringLiteral("prompt"), QStringLiteral("Review this action.")}};
}

void FakeBackend::addManagedOperation(const QJsonObject &operation)
{
    m_managedOperations.insert(operation.value(QStringLiteral("id")).toString(), operation);
}

FakeResponse FakeBackend::connectionsRoute(const RecordedRequest &request)
{
    const QStringList segments = managedSegments(request); // "connections", toolkit[, account]
    if (segments.size() < 2)
        return notFound();
    const QString toolkit = segments.at(1);
    if (request.method == "GET" && segments.size() == 2)
        return FakeResponse::json(QJsonObject{{QStringLiteral("accounts"), m_managedAccounts.value(toolkit).toArray()}});
    if (request.method == "POST" && segments.size() == 2) {
        const QString id = QStringLiteral("attempt-%1").arg(++m_attemptCount);
        m_attempts.insert(id, AttemptState{toolkit, connectScript, 0, QStringLiteral("%1-account-%2").arg(toolkit).arg(m_attemptCount)});
        return FakeResponse::json(QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("authorize_url"), QStringLiteral("https://") + connectHost + QStringLiteral("/link/") + id}});
    }
    if (request.method == "DELETE" && segments.size() == 3) {
        QJsonArray kept;
        bool found = false;
        for (const QJsonValue &account : m_managedAccounts.value(toolkit).toArray()) {
            if (account.toObject().value(QStringLiteral("id")).toString() == segments.at(2))
                found = true;
            else
                kept << account;
        }
        if (!found)
            return notFound();
        m_managedAccounts.insert(toolkit, kept);
        return FakeResponse::json(QJsonObject{{QStringLiteral("deleted"), true}});
    }
    return notFound();
}

FakeResponse FakeBackend::attemptRoute(const RecordedRequest &request)
{
    const QStringList segments = managedSegments(request);
    if (segments.size() != 2 || !m_attempts.contains(segments.at(1)))
        return notFound();
    AttemptState &attempt = m_attempts[segments.at(1)];
    const bool ended = attempt.polls++ >= attempt.script.pollsBeforeEnd;
    const QString state = ended ? attempt.script.endState : QStringLiteral("initiated");
    const QString status = ended ? attempt.script.accountStatus : QStringLiteral("INITIATED");
    const QJsonObject account = managedAccount(attempt.accountID, status, attempt.script.accountLabel);
    if (ended && status == QLatin1String("ACTIVE")) {
        QJsonArray accounts = m_managedAccounts.value(attempt.toolkit).toArray();
        if (!std::ranges::any_of(accounts, [&](const QJsonValue &a) { return a.toObject() == account; }))
            accounts << account;
        m_managedAccounts.insert(attempt.toolkit, accounts);
    }
    return FakeResponse::json(QJsonObject{{QStringLiteral("state"), state}, {QStringLiteral("account"), account}});
}

FakeResponse FakeBackend::operationRoute(const RecordedRequest &request)
{
    const QStringList segments = managedSegments(request); // "operations", id[, action]
    if (segments.size() < 2 || segments.size() > 3 || !m_managedOperations.contains(segments.at(1)))
        return notFound();
    const QString id = segments.at(1);
    QJsonObject operation = m_managedOperations.value(id);
    const QString action = segments.size() == 3 ? segments.at(2) : QString();
    // The toolkit's accounts as they stand, as the backend lists them.
    const QString toolkit = operation.value(QStringLiteral("toolkit")).toString();
    if (m_managedAccounts.contains(toolkit)) {
        const QJsonArray accounts = m_managedAccounts.value(toolkit).toArray();
        operation.insert(QStringLiteral("accounts"), accounts);
        if (operation.value(QStringLiteral("account_id")).toString().isEmpty() && accounts.size() == 1
            && accounts.at(0).toObject().value(QStringLiteral("status")) == QLatin1String("ACTIVE"))
            operation.insert(QStringLiteral("account_id"), accounts.at(0).toObject().value(QStringLiteral("id")));
        m_managedOperations.insert(id, operation);
    }
    if (request.method == "GET" && action.isEmpty())
        return FakeResponse::json(operation);
    if (request.method != "POST")
        return notFound();
    if (action == QLatin1String("account")) {
        operation.insert(QStringLiteral("account_id"), request.json().value(QStringLiteral("account_id")));
        m_managedOperations.insert(id, operation);
        return FakeResponse::json(operation);
    }
    if (action == QLatin1String("cancel")) {
        operation.insert(QStringLiteral("state"), QStringLiteral("cancelled"));
        m_managedOperations.insert(id, operation);
        return FakeResponse::json(QJsonObject{{QStringLiteral("cancelled"), true}});
    }
    if (action == QLatin1String("execute")) {
        if (operation.value(QStringLiteral("state")) != QLatin1String("pending")
            || request.json().value(QStringLiteral("approval_token")) != operation.value(QStringLiteral("approval_token")))
            return FakeResponse::json(QJsonObject{{QStringLiteral("detail"), QStringLiteral("Action already handled.")}},
                                      409);
        operation.insert(QStringLiteral("state"), QStringLiteral("completed"));
        m_managedOperations.insert(id, operation);
        return FakeResponse::json(QJsonObject{{QStringLiteral("result"), QJsonObject{{QStringLiteral("ok"), true}}},
                                              {QStringLiteral("prompt"), QStringLiteral("Done.")},
                                              {QStringLiteral("operation_id"), id},
                                              {QStringLiteral("account_id"), operation.value(QStringLiteral("account_id"))}});
    }
    return notFound();
}

void FakeBackend::serveManagedIntegrations(QJsonArray integrations, QJsonObject accounts)
{
    m_managedAccounts = std::move(accounts);
    setManagedIntegrations(std::move(integrations));
    managedRoute("GET", QStringLiteral("/v1/composio/operations"), [this](const RecordedRequest &) {
        return FakeResponse::json(QJsonObject{{QStringLiteral("operations"), pendingOperations}});
    });
    for (const char *method : {"GET", "POST", "DELETE"})
        managedPrefix(method, QStringLiteral("/v1/composio/connections/"),
                      [this](const RecordedRequest &request) { return connectionsRoute(request); });
    managedPrefix("GET", QStringLiteral("/v1/composio/attempts/"),
                  [this](const RecordedRequest &request) { return attemptRoute(request); });
    for (const char *method : {"GET", "POST"})
        managedPrefix(method, QStringLiteral("/v1/composio/operations/"),
                      [this](const RecordedRequest &request) { return operationRoute(request); });
    managedRoute("POST", QStringLiteral("/v1/composio/google-read"), [this](const RecordedRequest &request) {
        const QString path = request.json().value(QStringLiteral("path")).toString();
        const QJsonObject query = request.json().value(QStringLiteral("query")).toObject();
        const ScriptedRead *best = nullptr;
        for (const ScriptedRead &scripted : m_googleScript) {
            if (scripted.path != path)
                continue;
            bool fits = true;
            for (auto it = scripted.query.constBegin(); it != scripted.query.constEnd(); ++it)
                fits = fits && query.value(it.key()) == it.value();
            if (fits && (!best || scripted.query.size() >= best->query.size()))
                best = &scripted;
        }
        if (best) {
            const GoogleReply &reply = best->reply;
            FakeResponse response = reply.status >= 200 && reply.status <= 299
                                        ? FakeResponse::text(reply.body.isArray()
                                                                 ? QJsonDocument(reply.body.toArray()).toJson(QJsonDocument::Compact)
                                                                 : QJsonDocument(reply.body.toObject()).toJson(QJsonDocument::Compact),
                                                             reply.status, "application/json")
                                        : FakeResponse::json(QJsonObject{{QStringLiteral("detail"), reply.body}}, reply.status);
            return response.after(reply.delay);
        }
        const auto answer = googleReads.constFind(path);
        if (answer == googleReads.cend())
            return notFound();
        const QJsonDocument document = answer->isArray() ? QJsonDocument(answer->toArray()) : QJsonDocument(answer->toObject());
        return FakeResponse::text(document.toJson(QJsonDocument::Compact), 200, "application/json");
    });
    managedRoute("GET", QStringLiteral("/v1/composio/catalog"), [this](const RecordedRequest &request) {
        return FakeResponse::json(
            QJsonObject{{QStringLiteral("available"), true}, {QStringLiteral("integrations"), m_managedIntegrations}});
    });
    managedRoute("GET", QStringLiteral("/v1/composio/connections"), [this](const RecordedRequest &request) {
        return FakeResponse::json(QJsonObject{{QStringLiteral("accounts"), m_managedAccounts}});
    });
}

void FakeBackend::scriptGoogleRead(const QString &path, const QJsonObject &query, GoogleReply reply)
{
    m_googleScript.append({path, query, std::move(reply)});
}

QList<QJsonObject> FakeBackend::googleReadQueries(const QString &path) const
{
    QList<QJsonObject> queries;
    for (const RecordedRequest &request : requests("POST", QStringLiteral("/v1/composio/google-read")))
        if (request.json().value(QStringLiteral("path")).toString() == path)
            queries.append(request.json().value(QStringLiteral("query")).toObject());
    return queries;
}

void FakeBackend::setManagedIntegrations(QJsonArray integrations)
{
    m_managedIntegrations = std::move(integrations);
}

void FakeBackend::serveManagedWrites()
{
    managedRoute("POST", QStringLiteral("/v1/composio/review"), [this](const RecordedRequest &request) {
        const QJsonObject review = request.json();
        const QString id = QStringLiteral("op-%1").arg(m_managedOperations.size() + 1);
        const QString accountID = review.value(QStringLiteral("account_id")).toString();
        const QString tool = review.value(QStringLiteral("tool")).toString();
        QJsonObject operation = managedOperationRecord(id, tool.section(QLatin1Char('_'), 0, 0).toLower(), tool,
                                                       QStringLiteral("EXTERNAL_COMMUNICATION"),
                                                       QJsonArray{managedAccount(accountID)}, accountID,
                                                       review.value(QStringLiteral("arguments")).toObject());
        addManagedOperation(operation);
        return FakeResponse::json(QJsonObject{{QStringLiteral("operation_id"), id}});
    });
    for (const char *method : {"GET", "POST"})
        managedPrefix(method, QStringLiteral("/v1/composio/operations/"),
                      [this](const RecordedRequest &request) { return operationRoute(request); });
}

QByteArray FakeBackend::sine(double frequency, double seconds, double amplitude, int rate)
{
    const auto frames = qsizetype(seconds * rate);
    QByteArray pcm(frames * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < frames; ++i) {
        const double value = amplitude * std::sin(2.0 * M_PI * frequency * double(i) / rate);
        qToLittleEndian(qint16(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0)), pcm.data() + 2 * i);
    }
    return pcm;
}

QByteArray FakeBackend::wav(const QByteArray &pcm16, int rate)
{
    QByteArray file;
    const auto put32 = [&file](quint32 value) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        file.append(bytes, 4);
    };
    const auto put16 = [&file](quint16 value) {
        char bytes[2];
        qToLittleEndian(value, bytes);
        file.append(bytes, 2);
    };
    file += "RIFF";
    put32(quint32(36 + pcm16.size()));
    file += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(quint32(rate));
    put32(quint32(rate * 2));
    put16(2);
    put16(16);
    file += "data";
    put32(quint32(pcm16.size()));
    file += pcm16;
    return file;
}

QList<QByteArray> FakeBackend::blocks(const QByteArray &bytes, qsizetype size)
{
    QList<QByteArray> list;
    for (qsizetype at = 0; at < bytes.size(); at += size)
        list << bytes.mid(at, size);
    return list;
}

void FakeBackend::serveSpeech()
{
    serveSpeech(SpeechAudio{});
}

void FakeBackend::serveSpeech(SpeechAudio audio)
{
    if (!audio.pcm)
        audio.pcm = [](const QString &text, const QString &) {
            // A short tone whose pitch follows the text.
            return sine(300.0 + double(qHash(text) % 500), 0.2 + 0.01 * double(text.size()));
        };
    const auto speech = std::make_shared<SpeechAudio>(std::move(audio));
    route("POST", QStringLiteral("/v1/tts/stream"), [this, speech](const RecordedRequest &request) {
        if (!acceptsAccessToken(request.bearerToken()))
            return managedRefusal();
        const QJsonObject body = request.json();
        const QByteArray pcm = speech->pcm(body.value(QStringLiteral("text")).toString(),
                                           body.value(QStringLiteral("voice")).toString());
        return FakeResponse::inBlocks(blocks(pcm, std::max<qsizetype>(1, speech->blockBytes)), speech->blockGap, 200,
                                      "audio/l16")
            .withHeader("X-Audio-Sample-Rate", "24000");
    });
    route("POST", QStringLiteral("/v1/tts"), [this, speech](const RecordedRequest &request) {
        if (!acceptsAccessToken(request.bearerToken()))
            return managedRefusal();
        const QJsonObject body = request.json();
        return FakeResponse::text(wav(speech->pcm(body.value(QStringLiteral("text")).toString(),
                                                  body.value(QStringLiteral("voice")).toString())),
                                  200, "audio/wav");
    });
}

void FakeBackend::standardChat(FakeChatSession &session, const QJsonObject &asked)
{
    session.send(ChatFrames::turnStarted(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    session.send(ChatFrames::status(QStringLiteral("Thinking…")));
    const auto offered = [&asked](const QString &name) {
        const QJsonArray tools = asked.value(QStringLiteral("tools")).toArray();
        return std::ranges::any_of(tools, [&name](const QJsonValue &tool) {
            return tool.toObject().value(QStringLiteral("name")).toString() == name;
        });
    };
    static const QRegularExpression chartWords(QStringLiteral(R"(\b(?:chart|graph|plot|bars?)\b)"),
                                               QRegularExpression::CaseInsensitiveOption);
    if (offered(QStringLiteral("show_bars")) && asked.value(QStringLiteral("message")).toString().contains(chartWords)) {
        for (const QString &word : QStringLiteral("Here are the amounts as bars.").split(QLatin1Char(' ')))
            session.send(ChatFrames::textDelta(word + QLatin1Char(' ')));
        session.send(ChatFrames::toolCall(
            standardChartCall, QStringLiteral("show_bars"),
            QJsonObject{{QStringLiteral("title"), QStringLiteral("Rainfall in London")},
                        {QStringLiteral("subtitle"), QStringLiteral("Sample figures · development backend")},
                        {QStringLiteral("labels"), QJsonArray{"Jan", "Feb", "Mar", "Apr", "May", "Jun"}},
                        {QStringLiteral("values"), QJsonArray{55, 41, 42, 44, 49, 45}},
                        {QStringLiteral("unit"), QStringLiteral(" mm")},
                        {QStringLiteral("summary"), QStringLiteral("total")}}));
        return;
    }
    // A turn that may guide the user on the screen gets the guide; its
    // outcome comes back as the tool's result.
    if (offered(QStringLiteral("guide_screen_task"))) {
        session.send(ChatFrames::toolCall(standardGuideCall, QStringLiteral("guide_screen_task"),
                                          QJsonObject{{QStringLiteral("goal"),
                                                       asked.value(QStringLiteral("message")).toString()}}));
        return;
    }
    static const QRegularExpression screenWords(QStringLiteral(R"(\b(?:screen|display)\b)"),
                                                QRegularExpression::CaseInsensitiveOption);
    if (offered(QStringLiteral("read_screen")) && asked.value(QStringLiteral("message")).toString().contains(screenWords)) {
        session.send(ChatFrames::toolCall(standardScreenCall, QStringLiteral("read_screen"),
                                          QJsonObject{{QStringLiteral("question"),
                                                       asked.value(QStringLiteral("message")).toString()}}));
        return;
    }
    const QString answer = QStringLiteral("This is the Tessaline development backend. Your question arrived; "
                                          "there is no model behind this server.");
    for (const QString &word : answer.split(QLatin1Char(' ')))
        session.send(ChatFrames::textDelta(word + QLatin1Char(' ')));
    session.send(ChatFrames::finalAnswer(answer));
    session.send(ChatFrames::turnDone());
}

void FakeBackend::finishStandardChart(FakeChatSession &session)
{
    const QString answer = QStringLiteral("Here are the amounts as bars. January was the wettest month; "
                                          "these are sample figures from the development backend.");
    session.send(ChatFrames::finalAnswer(answer));
    session.send(ChatFrames::turnDone());
}

} // namespace Tessaline::Testing

namespace Tessaline::Testing {

QJsonObject FakeBackend::supportConversation() const
{
    return QJsonObject{{QStringLiteral("messages"), m_supportMessages}, {QStringLiteral("unread"), m_supportUnread}};
}

} // namespace Tessaline::Testing
