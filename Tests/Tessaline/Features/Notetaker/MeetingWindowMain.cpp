// A stand-in for a browser in a call: one window with the title given as the
// first argument, and a recording from the default input of the sound
// server (a plain client, which names no application id), until it is ended.
#include <QGuiApplication>
#include <QWindow>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <cstdio>
#include <thread>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QWindow window;
    window.setTitle(QString::fromUtf8(argv[1]));
    window.resize(320, 200);
    window.show();
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, 16000, 1};
    int error = 0;
    pa_simple *recording = pa_simple_new(nullptr, "Call", PA_STREAM_RECORD, nullptr, "call", &format, nullptr, nullptr, &error);
    if (!recording) {
        std::fprintf(stderr, "no recording: %s\n", pa_strerror(error));
        return 3;
    }
    std::atomic<bool> reading{true};
    std::thread reader([recording, &reading] {
        float block[1600];
        int readError = 0;
        while (reading && pa_simple_read(recording, block, sizeof block, &readError) == 0) {
        }
    });
    std::puts("recording");
    std::fflush(stdout);
    const int status = app.exec();
    reading = false;
    reader.join();
    pa_simple_free(recording);
    return status;
}
