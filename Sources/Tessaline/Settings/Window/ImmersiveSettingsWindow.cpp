#include "Tessaline/Settings/Window/ImmersiveSettingsWindow.h"

#include "Tessaline/Conversation/Widgets/ManagedIntegrationWidget.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Tessaline/Settings/Window/ImmersiveSettingsController.h"
#include "Tessaline/Settings/Window/SettingsScheme.h"

#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>

#include <cmath>
#include <memory>


TESSALINE_LOGGING_CATEGORY(lcSettingsPage, "SettingsWindow")

namespace Tessaline {

namespace {

// The review sheet's content: the action's card, inset 24 on every side, in
// a column 540 wide.
const QByteArray reviewSheetView = R"(import QtQuick
import Tessaline.Widgets

Item {
    id: sheet
    required property QtObject model
    width: 540
    implicitHeight: card.implicitHeight + 48
    ManagedActionView {
        id: card
        x: 24
        y: 24
        width: sheet.width - 48
        model: sheet.model
    }
}
)";

// The window "Review app action": titled, without buttons of its own, dark,
// modal on the settings window. The window manager's close cancels the
// action; so does the window's end while the action is open.
class ReviewSheet final : public QQuickWindow
{
public:
    static constexpr int sheetWidth = 540;

    ReviewSheet(std::shared_ptr<ManagedActionModel> model, QWindow *parentWindow)
        : m_model(std::move(model))
    {
        setTitle(QStringLiteral("Review app action"));
        setFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        setTransientParent(parentWindow);
        setModality(Qt::WindowModal);
        setColor(QColor(0x16, 0x17, 0x1c));
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&m_engine);
        component.setData(reviewSheetView, QUrl(QStringLiteral("qrc:/tessaline/settings/ReviewSheet.qml")));
        QObject *made = component.isReady()
                            ? component.createWithInitialProperties(
                                  {{QStringLiteral("model"), QVariant::fromValue<QObject *>(m_model.get())}})
                            : nullptr;
        m_content = qobject_cast<QQuickItem *>(made);
        if (!m_content) {
            qCWarning(lcSettingsPage) << "the review sheet's view did not load:" << component.errorString();
            delete made;
            setMinimumSize(QSize(sheetWidth, 120));
            return;
        }
        m_content->setParent(this);
        m_content->setParentItem(contentItem());
        const auto fit = [this] {
            const int height = std::max(120, int(std::ceil(m_content->implicitHeight())));
            setMinimumSize(QSize(sheetWidth, height));
            setMaximumSize(QSize(sheetWidth, height));
            resize(sheetWidth, height);
        };
        fit();
        connect(m_content, &QQuickItem::implicitHeightChanged, this, fit);
    }

    ~ReviewSheet() override
    {
        if (!m_model->isFinished())
            m_model->cancelAction();
        delete m_content;
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Close && !m_model->isFinished())
            m_model->cancelAction();
        return QQuickWindow::event(event);
    }

private:
    std::shared_ptr<ManagedActionModel> m_model;
    QQmlEngine m_engine;
    QPointer<QQuickItem> m_content;
};

// A thin edge (or corner) of the frameless window that resizes it.
class ResizeEdge final : public QWidget
{
public:
    ResizeEdge(Qt::Edges edges, QWidget *parent) : QWidget(parent), m_edges(edges)
    {
        const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
        const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
        if (horizontal && vertical)
            setCursor((edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
                          ? Qt::SizeFDiagCursor
                          : Qt::SizeBDiagCursor);
        else
            setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    }

    [[nodiscard]] Qt::Edges edges() const { return m_edges; }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && window()->windowHandle())
            window()->windowHandle()->startSystemResize(m_edges);
    }

private:
    Qt::Edges m_edges;
};

constexpr int edgeThickness = 5;

} // namespace

// The bridge.

SettingsBridge::SettingsBridge(ImmersiveSettingsController *controller, QWebEnginePage *page, QObject *parent)
    : QObject(parent), m_controller(controller), m_page(page)
{
}

void SettingsBridge::post(const QString &json)
{
    // The channel's transport lives in the page's main frame only.
    if (!m_controller || !m_page)
        return;
    m_controller->receive(json, SettingsFrameFacts{true, m_page->url()});
}

// The page.

SettingsWebPage::SettingsWebPage(QWebEngineProfile *profile, ImmersiveSettingsController *controller, QObject *parent)
    : QWebEnginePage(profile, parent), m_controller(controller)
{
}

bool SettingsWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (!m_controller)
        return false;
    const bool link = type == NavigationTypeLinkClicked && m_controller->userActedRecently();
    return m_controller->decideNavigation(url, link, isMainFrame);
}

QWebEnginePage *SettingsWebPage::createWindow(WebWindowType type)
{
    Q_UNUSED(type);
    return nullptr;
}

void SettingsWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                               const QString &source)
{
    Q_UNUSED(source);
    if (level == ErrorMessageLevel)
        qCInfo(lcSettingsPage).noquote() << "settings page error at line" << line << message;
}

// The drag strip.

bool SettingsTitlebarDragArea::stripTakesEvent(double x, bool sidebarVisible)
{
    if (x < 90)
        return false;
    if (sidebarVisible && x >= 196 && x < 244)
        return false;
    return true;
}

QRegion SettingsTitlebarDragArea::region(int width, bool sidebarVisible)
{
    QRegion taken;
    if (width > 90)
        taken = QRegion(90, 0, width - 90, height);
    if (sidebarVisible)
        taken -= QRegion(196, 0, 244 - 196, height);
    return taken;
}

SettingsTitlebarDragArea::SettingsTitlebarDragArea(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(QString());
}

void SettingsTitlebarDragArea::updateRegion()
{
    const bool sidebar = !sidebarIsVisible || sidebarIsVisible();
    setMask(region(width(), sidebar));
}

void SettingsTitlebarDragArea::mousePressEvent(QMouseEvent *event)
{
    const bool sidebar = !sidebarIsVisible || sidebarIsVisible();
    if (event->button() != Qt::LeftButton || !stripTakesEvent(event->position().x(), sidebar)) {
        event->ignore();
        return;
    }
    if (window()->windowHandle())
        window()->windowHandle()->startSystemMove();
}

void SettingsTitlebarDragArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateRegion();
}

// The window.

ImmersiveSettingsWindow::ImmersiveSettingsWindow(std::unique_ptr<ImmersiveSettingsController> controller,
                                                 Preferences &defaults, const QString &resources, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_controller(std::move(controller)),
      m_defaults(defaults), m_folder(resources.isEmpty() ? QString() : QDir(resources).filePath(QStringLiteral("SettingsDesign")))
{
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(minimumContentSize);
    resize(initialSize);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(initialSize.width() / 2, initialSize.height() / 2));

    // Off the record: nothing of the page outlives the window.
    m_profile = new QWebEngineProfile(this);
    m_scheme = new SettingsScheme(m_folder, this);
    m_profile->installUrlSchemeHandler(SettingsScheme::name, m_scheme);
    m_page = new SettingsWebPage(m_profile, m_controller.get(), this);
    QWebEngineSettings *settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    m_channel = new QWebChannel(m_page);
    m_channel->registerObject(QStringLiteral("settings"), new SettingsBridge(m_controller.get(), m_page, m_channel));
    m_page->setWebChannel(m_channel, QWebEngineScript::MainWorld);

    // QtWebEngine 6.4 does not ask acceptNavigationRequest() about every
    // navigation a script can start (about:blank and about:srcdoc go
    // through unasked), so the main frame's address is watched as well:
    // anything but the page brings the page back.
    connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) {
        if (m_closing || !m_controller || url.isEmpty() || ImmersiveSettingsController::mayNavigate(url))
            return;
        qCInfo(lcSettingsPage, "the settings page was taken elsewhere (scheme %s); loading it again",
               qUtf8Printable(url.scheme()));
        m_controller->reloadPage();
    });

    m_view = new QWebEngineView(this);
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    m_strip = new SettingsTitlebarDragArea(this);
    m_strip->sidebarIsVisible = [this] { return ImmersiveSettingsController::sidebarVisible(m_defaults); };
    for (const Qt::Edges edges : {Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::TopEdge),
                                  Qt::Edges(Qt::BottomEdge), Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge | Qt::RightEdge,
                                  Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge | Qt::RightEdge})
        m_edges << new ResizeEdge(edges, this);
    connect(&m_defaults, &Preferences::changed, this, [this](const QString &key) {
        if (key == DefaultsKey::settingsSidebarVisible)
            m_strip->updateRegion();
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] {
        if (m_controller)
            m_controller->updateWindowActivity();
    });

    setLightAppearance(m_defaults.stringValue(DefaultsKey::settingsAppearance) == QStringLiteral("light"));
    // The user's own presses and keys inside the window, which tell a link
    // they activated from a script's navigation.
    qApp->installEventFilter(this);
    m_controller->attach(*this);
}

ImmersiveSettingsWindow::~ImmersiveSettingsWindow()
{
    endReviewSheet();
    if (m_controller)
        m_controller->prepareForClose();
    // The page before its profile.
    delete m_view;
    delete m_page;
}

void ImmersiveSettingsWindow::load(const QUrl &url, const QString &startScript)
{
    if (!m_page || m_folder.isEmpty() || !QDir(m_folder).exists(QStringLiteral("index.html"))) {
        qCInfo(lcSettingsPage) << "the settings page is missing; nothing loads";
        return;
    }
    // A page loaded again gets the start script of now, not of before.
    for (const QWebEngineScript &earlier : m_page->scripts().find(QStringLiteral("settings-start")))
        m_page->scripts().remove(earlier);
    QWebEngineScript script;
    script.setName(QStringLiteral("settings-start"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(startScript);
    m_page->scripts().insert(script);
    m_page->load(url);
}

void ImmersiveSettingsWindow::evaluate(const QString &script)
{
    if (m_page)
        m_page->runJavaScript(script, QWebEngineScript::MainWorld);
}

void ImmersiveSettingsWindow::evaluate(const QString &script, std::function<void(const QVariant &)> result)
{
    if (m_page)
        m_page->runJavaScript(script, QWebEngineScript::MainWorld, std::move(result));
}

void ImmersiveSettingsWindow::tearDown()
{
    if (!m_page)
        return;
    m_page->triggerAction(QWebEnginePage::Stop);
    m_page->setWebChannel(nullptr);
    m_page->scripts().clear();
    if (m_channel)
        m_channel->deleteLater();
}

void ImmersiveSettingsWindow::closeWindow()
{
    close();
}

void ImmersiveSettingsWindow::minimizeWindow()
{
    showMinimized();
}

void ImmersiveSettingsWindow::zoomWindow()
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void ImmersiveSettingsWindow::setLightAppearance(bool light)
{
    const QColor background = light ? QColor(0xf3, 0xf4, 0xf7) : QColor(0x16, 0x17, 0x1c);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, background);
    setPalette(colours);
    setAutoFillBackground(true);
    if (m_page)
        m_page->setBackgroundColor(background);
}

bool ImmersiveSettingsWindow::isWindowLive() const
{
    return isVisible() && isActiveWindow() && !isMinimized()
           && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

bool ImmersiveSettingsWindow::isWindowKey() const
{
    return isVisible() && isActiveWindow();
}

void ImmersiveSettingsWindow::confirm(const SettingsConfirmation &question, std::function<void(bool accepted)> answer)
{
    if (m_closing) {
        answer(false);
        return;
    }
    // Window-modal, so the page waits under it; Escape and the window
    // manager's close answer Cancel.
    auto *alert = new QMessageBox(QMessageBox::Warning, question.title, question.title, QMessageBox::NoButton, this);
    alert->setInformativeText(question.details);
    alert->setTextFormat(Qt::PlainText);
    QPushButton *accept = alert->addButton(question.acceptLabel, QMessageBox::DestructiveRole);
    QPushButton *cancel = alert->addButton(QMessageBox::Cancel);
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    auto answered = std::make_shared<bool>(false);
    const auto reply = [answer = std::move(answer), answered](bool accepted) {
        if (*answered)
            return;
        *answered = true;
        answer(accepted);
    };
    connect(alert, &QMessageBox::finished, this, [alert, accept, reply] { reply(alert->clickedButton() == accept); });
    connect(alert, &QObject::destroyed, this, [reply] { reply(false); });
    alert->open();
}

void ImmersiveSettingsWindow::presentReviewSheet(std::shared_ptr<ManagedActionModel> model)
{
    if (m_sheet || m_closing || !model)
        return;
    auto *sheet = new ReviewSheet(std::move(model), windowHandle());
    m_sheet = sheet;
    if (const QWindow *parentWindow = windowHandle()) {
        const QRect frame = parentWindow->geometry();
        sheet->setPosition(frame.x() + (frame.width() - sheet->width()) / 2, frame.y() + 60);
    }
    sheet->show();
    sheet->requestActivate();
    qCInfo(lcSettingsPage) << "review sheet shown";
}

void ImmersiveSettingsWindow::endReviewSheet()
{
    if (!m_sheet)
        return;
    // Out of the pointer first: deleting an open sheet cancels its action,
    // whose end may ask for this again.
    QWindow *sheet = std::exchange(m_sheet, nullptr);
    delete sheet;
    qCInfo(lcSettingsPage) << "review sheet ended";
}

QWindow *ImmersiveSettingsWindow::reviewSheet() const
{
    return m_sheet;
}

// Every object of the application passes here, QtWebEngine's own among
// them, whose type information that library keeps to itself: the
// undefined-behaviour checker cannot tell them from a wrong type and would
// stop at the first key press, so this function is left out of that check.
__attribute__((no_sanitize("vptr"))) bool ImmersiveSettingsWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonRelease || type == QEvent::KeyPress) && m_controller && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == this && event->spontaneous())
        m_controller->noteUserInput();
    return QWidget::eventFilter(watched, event);
}

void ImmersiveSettingsWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if ((event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange) && m_controller)
        m_controller->updateWindowActivity();
}

void ImmersiveSettingsWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    layoutEdges();
    if (m_controller)
        m_controller->viewDidAppear();
}

void ImmersiveSettingsWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_controller && !m_closing)
        m_controller->viewDidDisappear(isMinimized());
}

void ImmersiveSettingsWindow::closeEvent(QCloseEvent *event)
{
    if (!m_closing) {
        m_closing = true;
        // An open review ends with the window: its action is cancelled.
        endReviewSheet();
        if (m_controller) {
            m_controller->viewDidDisappear(false);
            m_controller->prepareForClose();
        }
        Q_EMIT closed();
    }
    QWidget::closeEvent(event);
}

void ImmersiveSettingsWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutEdges();
}

void ImmersiveSettingsWindow::layoutEdges()
{
    const int w = width();
    const int h = height();
    const int e = edgeThickness;
    m_strip->setGeometry(0, 0, w, SettingsTitlebarDragArea::height);
    m_strip->raise();
    for (QWidget *widget : std::as_const(m_edges)) {
        const Qt::Edges edges = static_cast<ResizeEdge *>(widget)->edges();
        const int x = edges & Qt::LeftEdge ? 0 : edges & Qt::RightEdge ? w - e : e;
        const int y = edges & Qt::TopEdge ? 0 : edges & Qt::BottomEdge ? h - e : e;
        const int width = edges & (Qt::LeftEdge | Qt::RightEdge) ? e : w - 2 * e;
        const int height = edges & (Qt::TopEdge | Qt::BottomEdge) ? e : h - 2 * e;
        widget->setGeometry(x, y, width, height);
        widget->raise();
    }
}

} // namespace Tessaline
