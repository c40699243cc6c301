#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// How the conversation's error line is drawn: the one offline line becomes a
// live card that watches the network, every other line a compact error bar.
namespace NotchNotice {

inline const QString offlineText = QStringLiteral("You're offline");

// Exactly the offline line (straight apostrophe, case as written, nothing
// trimmed).
[[nodiscard]] inline bool isOfflineCard(const QString &text)
{
    return text == offlineText;
}

} // namespace NotchNotice

// The offline card's one piece of state: whether it has seen the network
// down since it was shown. It starts waiting; it has seen the network down
// when it is shown offline or when the network goes down later; it reads
// "back online" once the network is up after that. It never waits again.
// The card's view makes one and binds `online` to the network's state.
class OfflineCardState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool online READ online WRITE setOnline NOTIFY onlineChanged)
    Q_PROPERTY(bool sawOffline READ sawOffline NOTIFY stateChanged)
    Q_PROPERTY(bool backOnline READ backOnline NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stateChanged)
public:
    explicit OfflineCardState(QObject *parent = nullptr);

    [[nodiscard]] bool online() const { return m_online; }
    void setOnline(bool online);
    [[nodiscard]] bool sawOffline() const { return m_sawOffline; }
    [[nodiscard]] bool backOnline() const { return m_sawOffline && m_online; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subtitle() const;

    // The card is shown: its first look at the network.
    void shown();

    void classBegin() override {}
    void componentComplete() override { shown(); }

Q_SIGNALS:
    void onlineChanged();
    void stateChanged();

private:
    void setSawOffline();

    bool m_online = true;
    bool m_shown = false;
    bool m_sawOffline = false;
};

} // namespace Tessaline
