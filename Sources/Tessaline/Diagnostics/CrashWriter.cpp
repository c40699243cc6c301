#include "Tessaline/Diagnostics/CrashWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace Tessaline::CrashWriter {

namespace {

constexpr int caughtSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int maximumFrames = 128;
// Enough for backtrace() and backtrace_symbols_fd() however the stack overflowed.
constexpr size_t alternateStackSize = 256 * 1024;

// Everything the handler reads, prepared by install(). Written once, before
// any handler can run, and never freed.
std::atomic<bool> installed{false};
char recordFile[PATH_MAX];
const char *headerText = nullptr;
size_t headerLength = 0;
// The handler's own stack (the kernel knows it only by its address).
void *alternateStack = nullptr;
QString preparedRecordPath;
// The thread writing the record; 0 while none is.
std::atomic<long> writingThread{0};

size_t length(const char *text)
{
    size_t count = 0;
    while (text[count] != '\0')
        ++count;
    return count;
}

void writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        size -= size_t(written);
    }
}

void writeText(int fd, const char *text)
{
    writeAll(fd, text, length(text));
}

// Digits of `value` in `base`, at least `width` of them, without allocating.
void writeNumber(int fd, unsigned long long value, unsigned base = 10, int width = 1)
{
    char digits[32];
    int count = 0;
    do {
        const unsigned digit = unsigned(value % base);
        digits[count++] = char(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value != 0 && count < int(sizeof digits));
    while (count < width && count < int(sizeof digits))
        digits[count++] = '0';
    char ordered[32];
    for (int index = 0; index < count; ++index)
        ordered[index] = digits[count - 1 - index];
    writeAll(fd, ordered, size_t(count));
}

void writeSigned(int fd, long long value)
{
    if (value < 0) {
        writeText(fd, "-");
        writeNumber(fd, static_cast<unsigned long long>(-(value + 1)) + 1);
    } else {
        writeNumber(fd, static_cast<unsigned long long>(value));
    }
}

void writeField(int fd, const char *key, long long value)
{
    writeText(fd, key);
    writeText(fd, "=");
    writeSigned(fd, value);
    writeText(fd, "\n");
}

// Where the faulting thread was when the signal came.
uintptr_t interruptedAddress(void *context)
{
#if defined(__x86_64__)
    return uintptr_t(static_cast<ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return uintptr_t(static_cast<ucontext_t *>(context)->uc_mcontext.pc);
#else
    (void)context;
    return 0;
#endif
}

void endWithDefaultAction(int signal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // Delivered when the handler returns: the signal stays blocked until then.
    ::raise(signal);
}

void onCrash(int signal, siginfo_t *info, void *context)
{
    const long self = long(::syscall(SYS_gettid));
    long expected = 0;
    if (!writingThread.compare_exchange_strong(expected, self)) {
        // Another signal while this thread writes the record: give up on it.
        if (expected == self) {
            endWithDefaultAction(signal);
            return;
        }
        // Another thread writes the record and then ends the process.
        for (;;)
            ::pause();
    }

    const int fd = ::open(recordFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeAll(fd, headerText, headerLength);
        writeField(fd, "signal", signal);
        writeField(fd, "code", info ? info->si_code : 0);
        writeText(fd, "address=0x");
        writeNumber(fd, info ? uintptr_t(info->si_addr) : 0, 16);
        writeText(fd, "\n");
        struct timespec now = {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        writeText(fd, "time=");
        writeSigned(fd, now.tv_sec);
        writeText(fd, ".");
        writeNumber(fd, static_cast<unsigned long long>(now.tv_nsec), 10, 9);
        writeText(fd, "\n");
        writeField(fd, "thread_id", self);
        char name[17] = {};
        ::prctl(PR_GET_NAME, name, 0, 0, 0);
        for (char &c : name)
            if (c == '\n' || c == '\r')
                c = ' ';
        writeText(fd, "thread=");
        writeText(fd, name);
        writeText(fd, "\n");

        void *frames[maximumFrames];
        const int count = ::backtrace(frames, maximumFrames);
        // The frames below the interrupted one are this handler's and the
        // signal trampoline's.
        int first = count > 1 ? 1 : 0;
        const uintptr_t interrupted = context ? interruptedAddress(context) : 0;
        for (int index = 0; index < count && interrupted != 0; ++index) {
            if (uintptr_t(frames[index]) == interrupted) {
                first = index;
                break;
            }
        }
        writeText(fd, "frames\n");
        if (count > first)
            ::backtrace_symbols_fd(frames + first, count - first, fd);
        ::close(fd);
    }
    endWithDefaultAction(signal);
}

QByteArray oneLine(const QString &value)
{
    QByteArray line = value.toUtf8();
    line.replace('\n', ' ');
    line.replace('\r', ' ');
    return line;
}

} // namespace

QString defaultFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::home().filePath(QStringLiteral(".local/state"));
    return QDir(state).filePath(QStringLiteral("Tessaline/DiagnosticReports"));
}

bool install(const Configuration &configuration)
{
    if (installed.exchange(true))
        return false;
    if (configuration.folder.isEmpty() || !QDir().mkpath(configuration.folder))
        return false;

    const QString incident = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString path = QDir(configuration.folder)
                             .filePath(configuration.processName + QLatin1Char('-') + incident + QLatin1Char('.')
                                       + recordSuffix);
    const QByteArray encodedPath = QFile::encodeName(path);
    if (encodedPath.size() >= qsizetype(sizeof recordFile))
        return false;
    std::copy(encodedPath.cbegin(), encodedPath.cend(), recordFile);
    recordFile[encodedPath.size()] = '\0';
    preparedRecordPath = path;

    QByteArray header = QByteArrayLiteral("Tessaline crash record 1\n");
    const auto field = [&header](const char *key, const QByteArray &value) {
        header += key;
        header += '=';
        header += value;
        header += '\n';
    };
    field("incident", oneLine(incident));
    field("process", oneLine(configuration.processName));
    field("bundle", oneLine(configuration.bundleID));
    field("app_version", oneLine(configuration.appVersion));
    field("build", oneLine(configuration.build));
    field("os_version", oneLine(configuration.osVersion));
    field("pid", QByteArray::number(qint64(::getpid())));
    field("launched", QByteArray::number(QDateTime::currentSecsSinceEpoch()));
    char *kept = static_cast<char *>(std::malloc(size_t(header.size())));
    if (!kept)
        return false;
    std::copy(header.cbegin(), header.cend(), kept);
    headerText = kept;
    headerLength = size_t(header.size());

    // The first backtrace() loads the unwinder, which allocates: do it now.
    void *warm[4];
    ::backtrace(warm, 4);

    stack_t stack = {};
    if (!alternateStack)
        alternateStack = std::malloc(alternateStackSize);
    stack.ss_sp = alternateStack;
    stack.ss_size = alternateStackSize;
    if (stack.ss_sp)
        ::sigaltstack(&stack, nullptr);

    struct sigaction action = {};
    action.sa_sigaction = onCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : caughtSignals)
        sigaddset(&action.sa_mask, signal);
    bool all = true;
    for (const int signal : caughtSignals)
        all = ::sigaction(signal, &action, nullptr) == 0 && all;
    return all;
}

QString recordPath()
{
    return preparedRecordPath;
}

} // namespace Tessaline::CrashWriter
