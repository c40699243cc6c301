#pragma once

#include <QColor>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QRasterWindow>
#include <QString>
#include <QStringList>

#include <optional>

// What the tests that start the real program on the test's X display share:
// where the program is, the desktop's tools, a plain backdrop window, the
// screen's pixels and the program's preference file.
namespace Tessaline::Testing {

// The built program, bin/Tessaline under TESSALINE_BUILD_DIR.
[[nodiscard]] QString programPath();

// Runs a desktop tool to its end (10 s at most); true when it exited with 0.
// Its standard output goes to `output` when given.
bool runTool(const QString &tool, const QStringList &arguments, QByteArray *output = nullptr);
bool xdotool(const QStringList &arguments);

// The whole screen as it is now, 32-bit RGB.
[[nodiscard]] QImage grabScreen();
// Only `area` of the screen (in its coordinates), for a check repeated
// while the program draws: a whole screen is 8 MB through the X server,
// which the program's own frames wait behind on a busy machine.
[[nodiscard]] QImage grabScreen(const QRect &area);

[[nodiscard]] inline bool isBlack(QRgb pixel)
{
    return qRed(pixel) < 16 && qGreen(pixel) < 16 && qBlue(pixel) < 16;
}
[[nodiscard]] inline bool isDark(QRgb pixel)
{
    return qRed(pixel) < 60 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}
[[nodiscard]] inline bool isWhite(QRgb pixel)
{
    return qRed(pixel) > 240 && qGreen(pixel) > 240 && qBlue(pixel) > 240;
}

// A window filled with one colour, standing for the application behind the
// notch, so the notch's black shows against it.
class Backdrop : public QRasterWindow
{
public:
    explicit Backdrop(QColor colour = Qt::white) : m_colour(colour) {}

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_colour;
};

// A tint2 panel at the bottom-left corner holding only the system tray, so
// the program's tray icon sits at a known place.
extern const char *const trayConfig;

// The program's preference file in the test's configuration folder.
[[nodiscard]] QString preferencesPath();
// Writes `values` over what the preference file holds (creating it);
// false when it cannot be read back or written.
bool mergePreferences(const QJsonObject &values);

// When the running test function has failed, prints the last `count` lines
// of the program's output, so that a run on another machine says where the
// program stood.
void reportProgramLogOnFailure(const QByteArray &log, int count = 80);

// Assistive technologies on, as the desktop's accessibility switch does.
bool switchOnAccessibility();

// The real program started on the test's display with every one of its log
// categories on and reduced motion, its output gathered as it comes. When
// it is destroyed it is ended (terminated, then killed after 10 s) and its
// output is written to `<logName>.log` in the test artifacts folder.
class RunningProgram
{
public:
    explicit RunningProgram(QString logName);
    ~RunningProgram();
    RunningProgram(const RunningProgram &) = delete;
    RunningProgram &operator=(const RunningProgram &) = delete;

    // The environment start() uses: this process's with the log rules, the
    // log line pattern and reduced motion, and without a forced platform.
    [[nodiscard]] static QProcessEnvironment environment();
    bool start(const QProcessEnvironment &environment = RunningProgram::environment());
    void stop();

    [[nodiscard]] QProcess &process() { return m_process; }
    // Everything the program wrote so far.
    [[nodiscard]] const QByteArray &log();
    // Waits until `line` shows in the output at or after `from`.
    bool waitForLog(const char *line, int timeout, qsizetype from = 0);
    // The last `count` lines of the output that contain one of `categories`.
    [[nodiscard]] QString tail(const QStringList &categories, int count = 30);
    // The memory the program holds now (its resident set, VmRSS), in
    // megabytes; nothing while it is not running.
    [[nodiscard]] std::optional<double> residentMegabytes() const;

private:
    QString m_logName;
    QProcess m_process;
    QByteArray m_log;
};

} // namespace Tessaline::Testing
