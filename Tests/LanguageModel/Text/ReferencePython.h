#pragma once

#include <QByteArray>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTest>

// Runs the Debian python3 (with numpy and jinja2) that the tests use as an
// independent reference. The interpreter comes from TESSALINE_PYTHON, which
// the build sets, so that another python3 earlier on PATH is not picked up.
namespace ReferencePython {

inline QString interpreter()
{
    const QString configured = qEnvironmentVariable("TESSALINE_PYTHON");
    return configured.isEmpty() ? QStringLiteral("/usr/bin/python3") : configured;
}

inline QString supportFile(const QString &name)
{
    return QDir(qEnvironmentVariable("TESSALINE_SOURCE_DIR")).filePath(QStringLiteral("Tests/Support/LanguageModel/") + name);
}

// The script's standard output; a failed run fails the calling test.
inline QByteArray run(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(interpreter(), arguments);
    if (!process.waitForStarted(30000)) {
        qWarning("python3 did not start: %s", qPrintable(process.errorString()));
        return {};
    }
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("python3 %s failed: %s", qPrintable(arguments.join(u' ')), process.readAllStandardError().constData());
        return {};
    }
    return process.readAllStandardOutput();
}

// A chat template rendered by python3-jinja2 as the reference renderer does,
// with `variables` (messages, add_generation_prompt, …); empty on failure.
inline QString renderTemplate(const QString &source, const QJsonObject &variables)
{
    const QJsonArray cases{QJsonObject{{QStringLiteral("template"), source}, {QStringLiteral("variables"), variables}}};
    const QByteArray output = run({supportFile(QStringLiteral("render_reference.py"))}, QJsonDocument(cases).toJson());
    const QJsonObject result = QJsonDocument::fromJson(output).array().at(0).toObject();
    if (!result.contains(QStringLiteral("text")))
        qWarning("the reference renderer failed: %s", output.constData());
    return result.value(QStringLiteral("text")).toString();
}

// Writes one tiny model of the decoder's generator ("llama-f32", "qwen3-bf16", …) into `directory`.
inline bool makeModel(const QString &directory, const QString &variant)
{
    return !run({supportFile(QStringLiteral("make_model.py")), QStringLiteral("write"), directory, variant}).isEmpty();
}

} // namespace ReferencePython
