// A stand-in for the clean-up worker that the runtime's tests start in its
// place, with a model directory as its one argument. How it starts is the
// first line of "<directory>/behaviour":
//
//   ready       writes the ready line
//   error       writes a start failure line, then waits for its input to end
//   exit        exits at once, writing nothing
//   silent      writes nothing and waits for its input to end
//   hold        waits for "<directory>/release", then writes the ready line;
//               notes in "<directory>/early-input" whether a request came
//               before it
//   ready-exit  writes the ready line and exits
//   stubborn    waits for "<directory>/release-<n>" (n: the how-manieth start
//               this is), then ready; when its input ends it ignores SIGTERM,
//               waits for "<directory>/release-late", writes an error line
//               and a ready line that nobody should read, marks
//               "<directory>/late" and exits
//
// Each start appends the process id to "<directory>/launches". Requests are
// answered by their text: "silent" (no reply), "exit" (exit at once),
// "wrong-id", "number" (a text that is a number), "error-reply",
// "unmatched-error", "both" (a text and an error), "ready-and-id" (a ready
// line carrying the id, then the reply), "huge:N" (a reply line of exactly N
// bytes, then the reply "after"), "crlf" and "separator" (the reply ended by
// CR LF, by U+2028); any other text is echoed.

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

QString directory;

void touch(const char *name, const QByteArray &content = {})
{
    QFile file(directory + QLatin1Char('/') + QLatin1String(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(content);
}

void waitFor(const QString &name)
{
    while (!QFile::exists(directory + QLatin1Char('/') + name))
        ::usleep(5000);
}

void writeAll(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, std::size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= written;
    }
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Standard input up to each line feed; nothing at its end.
bool readLine(std::string &buffer, QByteArray &line)
{
    for (;;) {
        const std::size_t end = buffer.find('\n');
        if (end != std::string::npos) {
            line = QByteArray(buffer.data(), qsizetype(end));
            buffer.erase(0, end + 1);
            return true;
        }
        char chunk[65536];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        buffer.append(chunk, std::size_t(count));
    }
}

void answer(const QString &id, const QString &text)
{
    if (text == QLatin1String("silent"))
        return;
    if (text == QLatin1String("exit"))
        ::_exit(0);
    if (text == QLatin1String("wrong-id")) {
        writeAll(json({{"id", id + QStringLiteral("-other")}, {"text", text}}) + '\n');
    } else if (text == QLatin1String("number")) {
        writeAll(json({{"id", id}, {"text", 5}}) + '\n');
    } else if (text == QLatin1String("error-reply")) {
        writeAll(json({{"id", id}, {"error", QStringLiteral("Local cleanup couldn't finish.")}}) + '\n');
    } else if (text == QLatin1String("unmatched-error")) {
        writeAll(json({{"error", QStringLiteral("boom")}}) + '\n');
    } else if (text == QLatin1String("both")) {
        writeAll(json({{"id", id}, {"text", QStringLiteral("kept")}, {"error", QStringLiteral("x")}}) + '\n');
    } else if (text == QLatin1String("ready-and-id")) {
        writeAll(json({{"ready", true}, {"id", id}, {"text", QStringLiteral("first")}}) + '\n');
        writeAll(json({{"id", id}, {"text", QStringLiteral("second")}}) + '\n');
    } else if (text.startsWith(QLatin1String("huge:"))) {
        const qsizetype size = text.mid(5).toLongLong();
        const QByteArray head = "{\"id\":\"" + id.toUtf8() + "\",\"text\":\"";
        writeAll(head + QByteArray(size - head.size() - 2, 'a') + "\"}\n");
        writeAll(json({{"id", id}, {"text", QStringLiteral("after")}}) + '\n');
    } else if (text == QLatin1String("crlf")) {
        writeAll(json({{"id", id}, {"text", text}}) + "\r\n");
    } else if (text == QLatin1String("separator")) {
        writeAll(json({{"id", id}, {"text", text}}) + "\xE2\x80\xA8");
    } else {
        writeAll(json({{"id", id}, {"text", text}}) + '\n');
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (argc != 2)
        return 0;
    directory = QFile::decodeName(argv[1]);
    touch("launches", QByteArray::number(qint64(::getpid())) + '\n');
    QFile launches(directory + QStringLiteral("/launches"));
    const qsizetype start = launches.open(QIODevice::ReadOnly) ? launches.readAll().count('\n') : 0;
    QFile behaviourFile(directory + QStringLiteral("/behaviour"));
    if (!behaviourFile.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray behaviour = behaviourFile.readLine().trimmed();

    std::string buffer;
    QByteArray line;
    if (behaviour == "exit")
        return 0;
    if (behaviour == "error" || behaviour == "silent") {
        if (behaviour == "error")
            writeAll(R"({"error":"Couldn't load the local cleanup model."})" "\n");
        while (readLine(buffer, line)) {
        }
        return 0;
    }
    sigset_t termination;
    sigemptyset(&termination);
    sigaddset(&termination, SIGTERM);
    if (behaviour == "stubborn") {
        sigprocmask(SIG_BLOCK, &termination, nullptr);
        waitFor(QStringLiteral("release-%1").arg(start));
    }
    if (behaviour == "hold") {
        waitFor(QStringLiteral("release"));
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 0) > 0)
            touch("early-input");
    }
    writeAll(R"({"ready":true})" "\n");
    if (behaviour == "ready-exit")
        return 0;

    while (readLine(buffer, line)) {
        const QJsonObject request = QJsonDocument::fromJson(line).object();
        if (request.value("id").isString() && request.value("text").isString())
            answer(request.value("id").toString(), request.value("text").toString());
    }
    if (behaviour == "stubborn") {
        int signal = 0;
        sigwait(&termination, &signal);
        waitFor(QStringLiteral("release-late"));
        writeAll(R"({"error":"late"})" "\n" R"({"ready":true})" "\n");
        touch("late");
    }
    return 0;
}
