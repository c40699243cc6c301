#pragma once

// What the speech model benchmarks share: the checkpoint they run (one of
// NVIDIA's shapes with random weights, written once by the reference
// generator and kept for later runs, unless an environment variable names
// another), and the process's own memory figures.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace Tessaline::Testing {

// A field of /proc/self/status, in kB; −1 when it cannot be read.
inline qint64 processStatusKB(const char *name)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(qsizetype(std::strlen(name))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The checkpoint `variable` names, else `folder`/model.nemo, written there
// by make_nemo.py with `arguments` when it is not there yet; empty when the
// generator fails.
inline QString benchmarkCheckpoint(const char *variable, const QString &folder, const QStringList &arguments)
{
    if (const QString named = qEnvironmentVariable(variable); !named.isEmpty())
        return named;
    const QString model = folder + QStringLiteral("/model.nemo");
    if (QFileInfo::exists(model))
        return model;
    fprintf(stderr, "writing the benchmark's checkpoint into %s (once)\n", qPrintable(folder));
    QProcess generator;
    generator.setProcessChannelMode(QProcess::ForwardedChannels);
    generator.start(QStringLiteral(TESSALINE_PYTHON3),
                    QStringList{QStringLiteral(TESSALINE_SOURCE_DIR "/Tests/Support/SpeechModel/make_nemo.py"),
                                QStringLiteral("--out"), folder}
                        + arguments);
    if (!generator.waitForFinished(1800000) || generator.exitCode() != 0) {
        fprintf(stderr, "make_nemo.py failed\n");
        return {};
    }
    return model;
}

} // namespace Tessaline::Testing
