#include "Tessaline/Features/Updates/UpdateWindow.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace Tessaline {

QString UpdateWindow::foundText(const UpdateFramework::Item &item)
{
    return QStringLiteral("Tessaline %1 is available.").arg(item.displayVersion);
}

QString UpdateWindow::foundDetail(const std::optional<QString> &runningVersion)
{
    const QString installed = runningVersion ? QStringLiteral("You have %1. ").arg(*runningVersion) : QString();
    return installed + QStringLiteral("Open the release page to see what’s new and how to get it.");
}

QString UpdateWindow::upToDateDetail(const std::optional<QString> &runningVersion)
{
    return runningVersion ? QStringLiteral("Tessaline %1 is currently the newest version available.").arg(*runningVersion)
                          : QStringLiteral("Tessaline is currently the newest version available.");
}

namespace {

// One message box, reused from the check to its outcome.
class DesktopUpdateWindow final : public UpdateWindow
{
public:
    ~DesktopUpdateWindow() override { close(); }

    void showChecking(std::function<void()> cancel) override
    {
        QMessageBox &box = reset(QMessageBox::Information, checkingText, QString());
        QPushButton *button = box.addButton(cancelButton, QMessageBox::RejectRole);
        QObject::connect(button, &QPushButton::clicked, &box, [cancel = std::move(cancel)] {
            if (cancel)
                cancel();
        });
        present(box);
    }

    void showUpdateFound(const UpdateFramework::Item &item, const std::optional<QString> &runningVersion,
                         std::function<void()> openReleasePage, std::function<void()> dismissed) override
    {
        QMessageBox &box = reset(QMessageBox::Information, foundText(item), foundDetail(runningVersion));
        QPushButton *open = box.addButton(openReleasePageButton, QMessageBox::AcceptRole);
        QPushButton *close = box.addButton(closeButton, QMessageBox::RejectRole);
        box.setDefaultButton(open);
        QObject::connect(open, &QPushButton::clicked, &box, [openReleasePage = std::move(openReleasePage)] {
            if (openReleasePage)
                openReleasePage();
        });
        QObject::connect(close, &QPushButton::clicked, &box, [dismissed = std::move(dismissed)] {
            if (dismissed)
                dismissed();
        });
        present(box);
    }

    void showUpToDate(const std::optional<QString> &runningVersion, std::function<void()> dismissed) override
    {
        showMessage(QMessageBox::Information, upToDateText, upToDateDetail(runningVersion), std::move(dismissed));
    }

    void showError(const UpdateFramework::Error &error, std::function<void()> dismissed) override
    {
        showMessage(QMessageBox::Warning, errorText, error.localizedDescription, std::move(dismissed));
    }

    void close() override
    {
        if (m_box)
            m_box->deleteLater();
        m_box.clear();
    }

private:
    void showMessage(QMessageBox::Icon icon, const QString &text, const QString &detail, std::function<void()> dismissed)
    {
        QMessageBox &box = reset(icon, text, detail);
        QPushButton *button = box.addButton(closeButton, QMessageBox::AcceptRole);
        QObject::connect(button, &QPushButton::clicked, &box, [dismissed = std::move(dismissed)] {
            if (dismissed)
                dismissed();
        });
        present(box);
    }

    QMessageBox &reset(QMessageBox::Icon icon, const QString &text, const QString &detail)
    {
        close();
        m_box = new QMessageBox;
        m_box->setAttribute(Qt::WA_DeleteOnClose);
        m_box->setWindowTitle(title);
        m_box->setIcon(icon);
        m_box->setText(text);
        m_box->setInformativeText(detail);
        return *m_box;
    }

    static void present(QMessageBox &box)
    {
        box.setModal(false);
        box.show();
        box.raise();
        box.activateWindow();
    }

    QPointer<QMessageBox> m_box;
};

} // namespace

std::unique_ptr<UpdateWindow> UpdateWindow::makeDesktopWindow()
{
    return std::make_unique<DesktopUpdateWindow>();
}

} // namespace Tessaline
