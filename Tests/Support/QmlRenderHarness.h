#pragma once

#include <QImage>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

class QQuickItem;
class QQuickView;
class QQmlEngine;

namespace Tessaline::Testing {

// Loads a QML component into a QQuickView on the test's X server, waits until
// it has been drawn, and grabs it as an image.
//
//   QmlRenderHarness harness;
//   harness.setContextObject("model", &viewModel);
//   QVERIFY(harness.loadSource(R"(import QtQuick; Rectangle { width: 40; height: 20; color: "black" })"));
//   const QImage frame = harness.grab();
class QmlRenderHarness
{
public:
    QmlRenderHarness();
    ~QmlRenderHarness();

    // Objects and values visible to the component by name (context properties).
    void setContextObject(const QString &name, QObject *object);
    void setContextValue(const QString &name, const QVariant &value);
    // Initial values of the root object's (required) properties.
    void setInitialProperties(const QVariantMap &properties);

    // Loads a file or inline QML text and shows it; false (with the errors
    // in errors()) when it fails to load or to draw within `timeoutMs`.
    bool load(const QUrl &url, int timeoutMs = 10000);
    bool loadSource(const QByteArray &qml, int timeoutMs = 10000);

    // Waits for the next frame to be drawn, then grabs the window.
    [[nodiscard]] QImage grab(int timeoutMs = 5000);
    // Saves `image` as "<name>.png" in TESSALINE_TEST_ARTIFACTS (or the test's
    // scratch folder) and returns the path.
    static QString savePng(const QImage &image, const QString &name);

    [[nodiscard]] QQuickView *view() const { return m_view.get(); }
    [[nodiscard]] QQmlEngine *engine() const;
    [[nodiscard]] QObject *rootObject() const;
    [[nodiscard]] QString errors() const { return m_errors; }

private:
    bool waitForFrame(int timeoutMs);

    std::unique_ptr<QQuickView> m_view;
    QVariantMap m_initialProperties;
    QString m_errors;
};

// The first item under `root` (itself included) with that object name, in
// the drawn tree, depth first; none when there is none.
QQuickItem *findItem(QQuickItem *root, const QString &name);

} // namespace Tessaline::Testing
