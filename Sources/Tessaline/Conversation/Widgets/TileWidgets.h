#pragma once

#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Conversation/Widgets/WidgetRows.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Motion/NotchAnim.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

class QQuickItem;

namespace Tessaline {

class WidgetConversation;

// A few comparable items side by side (films, places, products): a row of
// equal tiles, each with a title, its facts, a short fact in the footer and
// a link it opens. Built on any thread; never changed once made.
struct TilesPayload
{
    struct Tile
    {
        QUuid id;
        QString title;
        std::optional<QString> subtitle;
        std::optional<QString> meta;
        // The symbol shown before `meta`.
        std::optional<QString> metaSymbol;
        // An http(s) address with a host.
        std::optional<QString> link;
    };

    QString title;
    std::optional<QString> subtitle;
    QList<Tile> tiles;
    // The conversation the tiles report to (a `WidgetConversation`), set by
    // whoever makes the widget.
    QPointer<QObject> conversation;

    [[nodiscard]] static QString kindName() { return QStringLiteral("TilesPayload"); }
    [[nodiscard]] QQuickItem *makeContent(QQuickItem *parent) const;
};

// The model behind one row of tiles: what each tile shows, when it enters
// and what a click on it does. Main thread.
class TilesModel : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(bool isEmpty READ isEmpty CONSTANT)
    Q_PROPERTY(bool reduceMotion READ reduceMotion CONSTANT)
    // title, subtitle, meta, symbol (the footer's symbol, empty when none),
    // symbolColor, linked, shown.
    Q_PROPERTY(QAbstractListModel *tiles READ tiles CONSTANT)
    Q_PROPERTY(bool reserveFooter READ reserveFooter CONSTANT)
    Q_PROPERTY(double tileHeight READ tileHeight CONSTANT)
    Q_PROPERTY(double viewportWidth READ viewportWidth NOTIFY availableChanged)
    Q_PROPERTY(Tessaline::SpringCurve entryCurve READ entryCurve CONSTANT)
public:
    static constexpr double tileWidth = 148;
    static constexpr double spacing = 12;

    // Without a host (or a host without a clock) the tiles are there at once.
    TilesModel(TilesPayload payload, WidgetHost *host, QObject *parent = nullptr);

    // Opens a tile's address; the widgets' opener unless replaced.
    std::function<void(const QUrl &)> openURL;

    [[nodiscard]] const TilesPayload &payload() const { return m_payload; }
    [[nodiscard]] QString title() const { return m_payload.title; }
    [[nodiscard]] QString subtitle() const { return m_payload.subtitle.value_or(QString()); }
    [[nodiscard]] bool isEmpty() const { return m_payload.tiles.isEmpty(); }
    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    [[nodiscard]] QAbstractListModel *tiles() const { return m_tiles; }
    // Every tile keeps room for a footer when any tile has a fact or a link.
    [[nodiscard]] bool reserveFooter() const;
    [[nodiscard]] double tileHeight() const { return tileHeight(reserveFooter()); }
    // The larger of the available width and 380: the scroll area's largest
    // width.
    [[nodiscard]] double viewportWidth() const;
    [[nodiscard]] bool isShown(qint64 index) const;

    // 11 + 32 + 3 + 26 + 11, and 3 + 14 more with a footer.
    [[nodiscard]] static double tileHeight(bool reserveFooter);
    // The footer symbol's colour: a warm yellow for the stars, else white at
    // 45 %.
    [[nodiscard]] static QColor symbolColor(const QString &symbol);
    // When tile `index` starts to enter after the row is shown.
    [[nodiscard]] static Duration entryDelay(qint64 index);
    // The address a link opens: only an http or https address with a host.
    [[nodiscard]] static std::optional<QUrl> openableLink(const std::optional<QString> &link);
    Q_INVOKABLE [[nodiscard]] static double tileOpacity(bool shown, bool hovering, bool linked);
    Q_INVOKABLE [[nodiscard]] static double borderOpacity(bool hovering, bool linked);
    Q_INVOKABLE [[nodiscard]] static double arrowOpacity(bool hovering);
    [[nodiscard]] static SpringCurve entryCurve();

    // Schedules each tile's entry on the host's clock.
    void start();
    // A click on tile `index`: counts as an interaction, then opens the
    // tile's link when it is one the tiles open. Tiles without a link take
    // no clicks.
    Q_INVOKABLE void open(int index);

Q_SIGNALS:
    void availableChanged();

private:
    void show(qint64 index);
    [[nodiscard]] WidgetConversation *conversation() const;

    TilesPayload m_payload;
    QPointer<WidgetHost> m_host;
    bool m_reduceMotion;
    WidgetRows *m_tiles;
    QList<ScheduledWork> m_entries;
};

} // namespace Tessaline
