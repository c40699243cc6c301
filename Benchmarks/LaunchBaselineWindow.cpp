// The launch benchmark's baseline: a bare Qt Quick window of the notch
// panel's size, drawn as the panel is (transparent, frameless, over the other
// windows at the top centre of the screen) with the resting notch's black
// shape in it and nothing else. It writes one line to its standard error
// when its first frame has been swapped, then runs until it is ended.
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

#include <atomic>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);

    QQuickView view;
    view.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint
                  | Qt::NoDropShadowWindowHint);
    QSurfaceFormat surface = view.format();
    surface.setAlphaBufferSize(8);
    view.setFormat(surface);
    view.setColor(Qt::transparent);
    // The notch panel's size; the resting notch hangs from its top centre.
    const QSize panel(1160, 680);
    view.resize(panel);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    QQmlComponent component(view.engine());
    component.setData(R"(import QtQuick
Item {
    Rectangle {
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: 185
        height: 32
        color: "black"
    }
})",
                      QUrl());
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root) {
        std::fprintf(stderr, "the bare window's view did not load: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    view.setContent(QUrl(), &component, root);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    view.setPosition(screen.center().x() - panel.width() / 2, screen.top());

    static std::atomic_bool drawn{false};
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [] {
        if (!drawn.exchange(true)) {
            std::fputs("bare window drew its first frame\n", stderr);
            std::fflush(stderr);
        }
    }, Qt::DirectConnection);
    view.show();
    return QGuiApplication::exec();
}
