// tessaline-pdf: reads one PDF for the application, in a process of its own.
//
//   tessaline-pdf text [<path>]
//
// prints the text of every page, the pages joined by a line feed and the
// whole trimmed, as UTF-8 without a line feed after it (nothing for a PDF
// without text). The PDF is the file at <path>, or standard input when no
// path is given. Exit status 0 with the text; 1 when the bytes cannot be
// opened as a PDF; 2 for a wrong command line.
//
// The PDF library runs in this child, not in the application: some broken
// documents (a page tree that lists itself among its own kids, for one)
// send it into a walk that never ends, holding the library's one lock. Here
// that costs the application a child it stops at its time limit, never a
// thread that spins forever or a lock every later PDF would wait on. The
// child also ends when the application does.

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

void dropQtMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

int fail(const char *sentence, int status)
{
    std::fprintf(stderr, "tessaline-pdf: %s\n", sentence);
    return status;
}

QString allText(QPdfDocument &document)
{
    QStringList pages;
    for (int page = 0; page < document.pageCount(); ++page)
        pages << document.getAllText(page).text();
    return pages.join(QLatin1Char('\n')).trimmed();
}

int printText(QPdfDocument &document)
{
    if (document.status() != QPdfDocument::Status::Ready)
        return fail("The file can't be opened as a PDF.", 1);
    const QByteArray bytes = allText(document).toUtf8();
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()))
        return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Ended with the application (the signal comes when the thread that
    // started the child, the application's main thread, ends); a parent
    // gone before the request took hold leaves nobody to read for.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        return 1;
    qInstallMessageHandler(dropQtMessages);
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty() || arguments.first() != QLatin1String("text") || arguments.size() > 2)
        return fail("usage: tessaline-pdf text [PATH]", 2);

    QPdfDocument document;
    if (arguments.size() == 2) {
        document.load(arguments.at(1));
        return printText(document);
    }
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return fail("Standard input can't be read.", 1);
    QBuffer buffer;
    buffer.setData(input.readAll());
    if (!buffer.open(QIODevice::ReadOnly))
        return fail("Standard input can't be read.", 1);
    document.load(&buffer);
    return printText(document);
}
