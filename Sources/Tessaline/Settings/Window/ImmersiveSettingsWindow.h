#pragma once

#include "Tessaline/Settings/Window/SettingsWebHost.h"

#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <memory>

class QWebEngineProfile;
class QWindow;

namespace Tessaline {

class ImmersiveSettingsController;
class Preferences;
class SettingsScheme;

// The one object the page's channel offers, "settings": the page posts
// each message as JSON text. It holds its controller weakly.
class SettingsBridge : public QObject
{
    Q_OBJECT
public:
    SettingsBridge(ImmersiveSettingsController *controller, QWebEnginePage *page, QObject *parent = nullptr);

public Q_SLOTS:
    void post(const QString &json);

private:
    QPointer<ImmersiveSettingsController> m_controller;
    QPointer<QWebEnginePage> m_page;
};

// The page: every navigation is the controller's decision, and it opens no
// window of its own.
class SettingsWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    SettingsWebPage(QWebEngineProfile *profile, ImmersiveSettingsController *controller, QObject *parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override;

private:
    QPointer<ImmersiveSettingsController> m_controller;
};

// The strip across the top of the window that moves it; the page keeps
// its controls at the left (x below 90) and, while the sidebar shows, its
// sidebar button (x 196 up to 244).
class SettingsTitlebarDragArea : public QWidget
{
    Q_OBJECT
public:
    static constexpr int height = 32;

    // Whether the strip takes a press at `x` (its own coordinates).
    [[nodiscard]] static bool stripTakesEvent(double x, bool sidebarVisible);
    // Where it takes presses, for a strip `width` wide.
    [[nodiscard]] static QRegion region(int width, bool sidebarVisible);

    explicit SettingsTitlebarDragArea(QWidget *parent = nullptr);

    std::function<bool()> sidebarIsVisible;
    void updateRegion();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};

// The settings window: frameless, its whole content the settings page in
// a web view over an off-the-record profile, with the strip that moves it
// and edges that resize it. It owns its controller and tears it down as it
// closes.
class ImmersiveSettingsWindow : public QWidget, public SettingsWebHost
{
    Q_OBJECT
public:
    static constexpr QSize initialSize{1080, 782};
    static constexpr QSize minimumContentSize{940, 680};
    static inline const QString title = QStringLiteral("Tessaline Settings");

    // `resources`: the application's resource folder; empty: nothing loads.
    ImmersiveSettingsWindow(std::unique_ptr<ImmersiveSettingsController> controller, Preferences &defaults,
                            const QString &resources, QWidget *parent = nullptr);
    ~ImmersiveSettingsWindow() override;

    [[nodiscard]] ImmersiveSettingsController &controller() const { return *m_controller; }
    [[nodiscard]] QWebEnginePage *page() const { return m_page; }
    [[nodiscard]] QWebEngineView *view() const { return m_view; }

    // SettingsWebHost.
    void load(const QUrl &url, const QString &startScript) override;
    void evaluate(const QString &script) override;
    void evaluate(const QString &script, std::function<void(const QVariant &)> result) override;
    void tearDown() override;
    [[nodiscard]] bool hasWindow() const override { return true; }
    void closeWindow() override;
    void minimizeWindow() override;
    void zoomWindow() override;
    void hideWindow() override { hide(); }
    void setLightAppearance(bool light) override;
    [[nodiscard]] bool isWindowLive() const override;
    [[nodiscard]] bool isWindowKey() const override;
    void confirm(const SettingsConfirmation &question, std::function<void(bool accepted)> answer) override;
    void presentReviewSheet(std::shared_ptr<ManagedActionModel> model) override;
    void endReviewSheet() override;
    // The review sheet on show; none when there is none.
    [[nodiscard]] QWindow *reviewSheet() const;

Q_SIGNALS:
    // The window closed; it deletes itself next.
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutEdges();

    std::unique_ptr<ImmersiveSettingsController> m_controller;
    Preferences &m_defaults;
    QString m_folder;
    QWebEngineProfile *m_profile = nullptr;
    SettingsScheme *m_scheme = nullptr;
    QPointer<SettingsWebPage> m_page;
    QPointer<QWebEngineView> m_view;
    QPointer<QWebChannel> m_channel;
    SettingsTitlebarDragArea *m_strip = nullptr;
    QList<QWidget *> m_edges;
    QPointer<QWindow> m_sheet;
    bool m_closing = false;
};

} // namespace Tessaline
