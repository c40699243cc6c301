#include "QmlRenderHarness.h"

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

namespace Tessaline::Testing {

QmlRenderHarness::QmlRenderHarness() : m_view(std::make_unique<QQuickView>())
{
    m_view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_view->setResizeMode(QQuickView::SizeViewToRootObject);
    m_view->setColor(Qt::transparent);
}

QmlRenderHarness::~QmlRenderHarness() = default;

QQmlEngine *QmlRenderHarness::engine() const
{
    return m_view->engine();
}

QObject *QmlRenderHarness::rootObject() const
{
    return m_view->rootObject();
}

void QmlRenderHarness::setContextObject(const QString &name, QObject *object)
{
    m_view->rootContext()->setContextProperty(name, object);
}

void QmlRenderHarness::setContextValue(const QString &name, const QVariant &value)
{
    m_view->rootContext()->setContextProperty(name, value);
}

void QmlRenderHarness::setInitialProperties(const QVariantMap &properties)
{
    m_initialProperties = properties;
}

bool QmlRenderHarness::load(const QUrl &url, int timeoutMs)
{
    // Said as a warning too: a failed check prints only the start of a long
    // inline component, and the reason after it is cut off.
    const auto fail = [this](const QString &reason) {
        m_errors = reason;
        qWarning("QmlRenderHarness: %s", qPrintable(reason));
        return false;
    };
    m_view->setInitialProperties(m_initialProperties);
    m_view->setSource(url);
    if (m_view->status() != QQuickView::Ready) {
        QStringList messages;
        for (const QQmlError &error : m_view->errors())
            messages << error.toString();
        return fail(messages.join(u'\n'));
    }
    m_view->show();
    if (!QTest::qWaitForWindowExposed(m_view.get(), timeoutMs))
        return fail(QStringLiteral("the window was not exposed within %1 ms").arg(timeoutMs));
    if (!waitForFrame(timeoutMs))
        return fail(m_errors);
    return true;
}

bool QmlRenderHarness::loadSource(const QByteArray &qml, int timeoutMs)
{
    // QQuickView loads from a URL; an inline component is written to a file
    // in the test's scratch folder so that relative imports behave.
    const QString folder = qEnvironmentVariable("TESSALINE_TEST_SCRATCH", QDir::tempPath());
    auto *file = new QTemporaryFile(QDir(folder).filePath(QStringLiteral("component-XXXXXX.qml")), m_view.get());
    if (!file->open()) {
        m_errors = file->errorString();
        return false;
    }
    file->write(qml);
    file->flush();
    return load(QUrl::fromLocalFile(file->fileName()), timeoutMs);
}

bool QmlRenderHarness::waitForFrame(int timeoutMs)
{
    QSignalSpy swapped(m_view.get(), &QQuickWindow::frameSwapped);
    m_view->update();
    if (!swapped.wait(timeoutMs)) {
        m_errors = QStringLiteral("no frame was drawn within %1 ms").arg(timeoutMs);
        return false;
    }
    return true;
}

QImage QmlRenderHarness::grab(int timeoutMs)
{
    waitForFrame(timeoutMs);
    return m_view->grabWindow();
}

QString QmlRenderHarness::savePng(const QImage &image, const QString &name)
{
    QString folder = qEnvironmentVariable("TESSALINE_TEST_ARTIFACTS");
    if (folder.isEmpty())
        folder = qEnvironmentVariable("TESSALINE_TEST_SCRATCH", QDir::tempPath());
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    image.save(path);
    return path;
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

} // namespace Tessaline::Testing
