// tessaline-pdf: reads one PDF for the application, in a process of its own.
//
//   tessaline-pdf text [<path>]
//
// prints the text of every page, the pages joined by a line feed and the
// whole trimmed, as UTF-8 without a line feed after it (nothing for a PDF
// without text).
//
//   tessaline-pdf thumbnail <width> [<path>]
//
// prints the first page drawn on white <width> pixels wide (1 to 16384) and
// as tall as the page's proportions make it, as PNG; a page that would be drawn
// taller than 16384 pixels is not drawn.
//
// The PDF is the file at <path>, or standard input when no path is given.
// Exit status 0 with the output; 1 when the bytes cannot be opened as a PDF
// (or have no page to draw); 2 for a wrong command line.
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
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QStringList>

#include <algorithm>
#include <cmath>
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

int print(const QByteArray &bytes)
{
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()))
        return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int printText(QPdfDocument &document)
{
    if (document.status() != QPdfDocument::Status::Ready)
        return fail("The file can't be opened as a PDF.", 1);
    return print(allText(document).toUtf8());
}

constexpr int largestSide = 16384;

int printThumbnail(QPdfDocument &document, int width)
{
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        return fail("The file can't be opened as a PDF.", 1);
    const QSizeF page = document.pagePointSize(0);
    const double height = width * page.height() / std::max(page.width(), 1.0);
    if (!(height > 0) || height > largestSide)
        return fail("The first page is too tall to draw.", 1);
    const QImage ink = document.render(0, QSize(width, int(std::ceil(height))));
    if (ink.isNull())
        return fail("The first page can't be drawn.", 1);
    // The library draws the page's marks only; a page is white paper, as
    // every reader shows it (dark text left clear would vanish on a dark
    // card).
    QImage drawn(ink.size(), QImage::Format_RGB32);
    drawn.fill(Qt::white);
    QPainter(&drawn).drawImage(0, 0, ink);
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !drawn.save(&buffer, "PNG"))
        return fail("The first page can't be written as PNG.", 1);
    return print(png);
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
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const char *usage = "usage: tessaline-pdf text [PATH] | tessaline-pdf thumbnail WIDTH [PATH]";
    if (arguments.isEmpty())
        return fail(usage, 2);
    const QString command = arguments.takeFirst();
    int width = 0;
    if (command == QLatin1String("thumbnail")) {
        bool number = false;
        width = arguments.isEmpty() ? 0 : arguments.takeFirst().toInt(&number);
        if (!number || width < 1 || width > largestSide)
            return fail(usage, 2);
    } else if (command != QLatin1String("text")) {
        return fail(usage, 2);
    }
    if (arguments.size() > 1)
        return fail(usage, 2);
    const auto printed = [&](QPdfDocument &document) {
        return width > 0 ? printThumbnail(document, width) : printText(document);
    };

    QPdfDocument document;
    if (arguments.size() == 1) {
        document.load(arguments.first());
        return printed(document);
    }
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return fail("Standard input can't be read.", 1);
    QBuffer buffer;
    buffer.setData(input.readAll());
    if (!buffer.open(QIODevice::ReadOnly))
        return fail("Standard input can't be read.", 1);
    document.load(&buffer);
    return printed(document);
}
