#pragma once

#include "FakeHttpServer.h"

#include "Tessaline/Core/Clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

// A model hub on loopback that publishes model folders as the public hub
// does: "<repository>/resolve/main/<file>" answers with the commit "main"
// resolves to; a large file redirects to a blob address with its size and
// SHA-256 in "X-Linked-Size" and "X-Linked-Etag", a small one is answered
// at once with its length and an entity tag of another kind.
class ModelHub
{
public:
    static inline const QString commit = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    // The files the clean-up model is published with.
    static inline const QStringList cleanupFiles{QStringLiteral("config.json"), QStringLiteral("generation_config.json"),
                                                 QStringLiteral("tokenizer.json"), QStringLiteral("tokenizer_config.json"),
                                                 QStringLiteral("model.safetensors")};

    explicit ModelHub(Tessaline::Clock &clock) : server(clock) { listening = server.listen(); }

    // The hub's base address, as the store takes it.
    [[nodiscard]] QString baseURL() const { return server.baseURL().toString() + QLatin1Char('/'); }

    // Publishes `files` of `folder`; `answer` may change how one is served.
    void publish(const QString &repository, const QString &folder, const QStringList &files = cleanupFiles)
    {
        for (const QString &name : files) {
            QFile file(QDir(folder).filePath(name));
            const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            const QString path = QLatin1Char('/') + repository + QStringLiteral("/resolve/main/") + name;
            if (content.size() < 10000) {
                server.route("GET", path, [content](const Tessaline::Testing::RecordedRequest &) {
                    return Tessaline::Testing::FakeResponse::text(content, 200, "application/json")
                        .withHeader("X-Repo-Commit", commit.toLatin1())
                        .withHeader("ETag", "\"" + QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex() + "\"");
                });
                continue;
            }
            const QString blob = QStringLiteral("/blobs/") + repository + QLatin1Char('/') + name;
            const QByteArray digest = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
            server.route("GET", path, [blob, content, digest](const Tessaline::Testing::RecordedRequest &) {
                return Tessaline::Testing::FakeResponse::empty(302)
                    .withHeader("Location", blob.toUtf8())
                    .withHeader("X-Repo-Commit", commit.toLatin1())
                    .withHeader("X-Linked-Size", QByteArray::number(content.size()))
                    .withHeader("X-Linked-Etag", "\"" + digest + "\"");
            });
            server.route("GET", blob, [this, content](const Tessaline::Testing::RecordedRequest &) {
                return blobAnswer ? blobAnswer(content)
                                  : Tessaline::Testing::FakeResponse::text(content, 200, "application/octet-stream");
            });
        }
    }

    // The manifest entry of a clean-up model published here: its files
    // without sizes or digests, as the application lists it.
    [[nodiscard]] static QJsonObject cleanupEntry(const QString &repository, const QStringList &files = cleanupFiles)
    {
        QJsonArray entries;
        for (const QString &name : files)
            entries.append(QJsonObject{{QStringLiteral("path"), name}, {QStringLiteral("remotePath"), name}});
        return {{QStringLiteral("role"), QStringLiteral("cleanup")},
                {QStringLiteral("repository"), repository},
                {QStringLiteral("revision"), QStringLiteral("main")},
                {QStringLiteral("files"), entries}};
    }

    // How blobs are answered (the body at once, unless set).
    std::function<Tessaline::Testing::FakeResponse(const QByteArray &content)> blobAnswer;
    Tessaline::Testing::FakeHttpServer server;
    bool listening = false;
};
