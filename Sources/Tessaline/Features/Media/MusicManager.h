#pragma once

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

class Preferences;

// What is playing now, as the now-playing service last reported it.
struct NowPlayingSnapshot
{
    QString title;
    QString artist;
    QByteArray artwork; // image data; empty when there is none
    bool isPlaying = false;

    [[nodiscard]] bool hasItem() const { return !title.isEmpty() || !artist.isEmpty(); }
    friend bool operator==(const NowPlayingSnapshot &, const NowPlayingSnapshot &) = default;
};

// The now-playing model: the current item, whether the open notch shows the
// player expanded, and the item's accent colour. Main thread only.
//
// The now-playing service reports through setNow() and markStale(); start()
// and stop() switch it on and off.
class MusicManager : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The music manager is created by the application.")
    Q_PROPERTY(bool hasMedia READ hasMedia NOTIFY nowChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY nowChanged)
    Q_PROPERTY(QByteArray artwork READ artwork NOTIFY nowChanged)
    Q_PROPERTY(QUrl artworkUrl READ artworkUrl NOTIFY nowChanged)
    Q_PROPERTY(QString title READ title NOTIFY nowChanged)
    Q_PROPERTY(bool isExpanded READ isExpanded WRITE setExpanded NOTIFY isExpandedChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY accentChanged)
public:
    explicit MusicManager(Preferences &defaults, QObject *parent = nullptr);
    ~MusicManager() override;

    // Starts the now-playing service when the media preference is on and it
    // does not run yet; otherwise nothing.
    void start();
    // Stops the service.
    void stop();
    [[nodiscard]] bool isRunning() const { return m_running; }

    [[nodiscard]] const NowPlayingSnapshot &now() const { return m_now; }
    void setNow(const NowPlayingSnapshot &now);
    // The service stopped reporting: the snapshot no longer counts.
    void markStale();
    // Back to an empty snapshot, not stale.
    void forget();

    // The media preference is on, the snapshot is fresh and holds an item.
    [[nodiscard]] bool hasMedia() const;
    [[nodiscard]] bool isPlaying() const { return m_now.isPlaying; }
    [[nodiscard]] QByteArray artwork() const { return m_now.artwork; }
    // The artwork as a data URL for image views; empty without artwork.
    [[nodiscard]] QUrl artworkUrl() const;
    [[nodiscard]] QString title() const { return m_now.title; }

    [[nodiscard]] bool isExpanded() const { return m_isExpanded; }
    void setExpanded(bool expanded);

    [[nodiscard]] QColor accent() const { return m_accent; }
    void setAccent(const QColor &accent);

Q_SIGNALS:
    void nowChanged();
    void isExpandedChanged();
    void accentChanged();

private:
    Preferences &m_defaults;
    NowPlayingSnapshot m_now;
    bool m_stale = false;
    bool m_running = false;
    bool m_isExpanded = false;
    QColor m_accent = Qt::white;
};

} // namespace Tessaline
