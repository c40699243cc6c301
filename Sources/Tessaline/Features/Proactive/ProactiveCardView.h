#pragma once

#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// What the proactive card view shows, chosen from the coordinator's state:
// which content, the header's badge and labels, the agenda, the summary's
// font, the footer's buttons, the close button's countdown, and what each
// press and Escape do. ProactivePromptWidget.qml lays it out. Main thread.
class ProactiveCardView : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Tessaline::ProactiveCoordinator *coordinator READ coordinator WRITE setCoordinator NOTIFY changed)
    Q_PROPERTY(bool hasCard READ hasCard NOTIFY changed)
    Q_PROPERTY(QString cardID READ cardID NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    // "weekAhead", "loading", "draft" or "card".
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(double loadingHeight READ loadingHeight NOTIFY changed)
    Q_PROPERTY(QString loadingLabel READ loadingLabel NOTIFY changed)
    Q_PROPERTY(bool showsHeader READ showsHeader NOTIFY changed)
    Q_PROPERTY(bool showsSource READ showsSource NOTIFY changed)
    // "gmail", "googleCalendar", "appleCalendar" or "symbol".
    Q_PROPERTY(QString badge READ badge NOTIFY changed)
    Q_PROPERTY(QString headerSymbol READ headerSymbol NOTIFY changed)
    Q_PROPERTY(QString sourceLabel READ sourceLabel NOTIFY changed)
    Q_PROPERTY(QString source READ source NOTIFY changed)
    Q_PROPERTY(QString timeLabel READ timeLabel NOTIFY changed)
    // "notetakerLive", "result" or "prompt".
    Q_PROPERTY(QString content READ content NOTIFY changed)
    // "agenda", "meeting" or "summary".
    Q_PROPERTY(QString resultLayout READ resultLayout NOTIFY changed)
    Q_PROPERTY(bool isRecap READ isRecap NOTIFY changed)
    Q_PROPERTY(QString recapWords READ recapWords NOTIFY changed)
    Q_PROPERTY(QString recapMinutes READ recapMinutes NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(QString meetingTitle READ meetingTitle NOTIFY changed)
    Q_PROPERTY(QString meetingAttendees READ meetingAttendees NOTIFY changed)
    Q_PROPERTY(QVariantList agenda READ agenda NOTIFY changed)
    Q_PROPERTY(double agendaHeight READ agendaHeight NOTIFY changed)
    Q_PROPERTY(QString summaryFontFamily READ summaryFontFamily NOTIFY changed)
    Q_PROPERTY(double summaryFontSize READ summaryFontSize NOTIFY changed)
    Q_PROPERTY(bool showsFooter READ showsFooter NOTIFY changed)
    Q_PROPERTY(QVariantList footerButtons READ footerButtons NOTIFY changed)
    Q_PROPERTY(QStringList mailTitles READ mailTitles NOTIFY changed)
    Q_PROPERTY(bool countsDown READ countsDown NOTIFY changed)
    Q_PROPERTY(QString closeLabel READ closeLabel NOTIFY changed)
    Q_PROPERTY(QString closeValue READ closeValue NOTIFY countdownChanged)
    Q_PROPERTY(QString backLabel READ backLabel NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
public:
    explicit ProactiveCardView(QObject *parent = nullptr);

    [[nodiscard]] ProactiveCoordinator *coordinator() const { return m_coordinator; }
    void setCoordinator(ProactiveCoordinator *coordinator);

    [[nodiscard]] bool hasCard() const;
    [[nodiscard]] QString cardID() const;
    [[nodiscard]] QString kind() const;
    [[nodiscard]] QString phase() const;
    [[nodiscard]] double loadingHeight() const;
    [[nodiscard]] QString loadingLabel() const;
    [[nodiscard]] bool showsHeader() const;
    [[nodiscard]] bool showsSource() const;
    [[nodiscard]] QString badge() const;
    [[nodiscard]] QString headerSymbol() const;
    [[nodiscard]] QString sourceLabel() const;
    [[nodiscard]] QString source() const;
    [[nodiscard]] QString timeLabel() const;
    [[nodiscard]] QString content() const;
    [[nodiscard]] QString resultLayout() const;
    [[nodiscard]] bool isRecap() const;
    [[nodiscard]] QString recapWords() const;
    [[nodiscard]] QString recapMinutes() const;
    [[nodiscard]] QString note() const;
    [[nodiscard]] QString meetingTitle() const;
    [[nodiscard]] QString meetingAttendees() const;
    [[nodiscard]] QVariantList agenda() const;
    [[nodiscard]] double agendaHeight() const;
    [[nodiscard]] QString summaryFontFamily() const;
    [[nodiscard]] double summaryFontSize() const;
    [[nodiscard]] bool showsFooter() const;
    [[nodiscard]] QVariantList footerButtons() const;
    [[nodiscard]] QStringList mailTitles() const;
    [[nodiscard]] bool countsDown() const;
    [[nodiscard]] QString closeLabel() const;
    [[nodiscard]] QString closeValue() const;
    [[nodiscard]] QString backLabel() const;
    [[nodiscard]] bool copied() const { return m_copied; }

    // A footer button was pressed; `mail` is the picked mail's index for
    // buttons that pick one (-1: none).
    Q_INVOKABLE void press(const QString &action, int mail = -1);
    // Escape: a reply being dictated or rewritten is cancelled first, then
    // a spoken question, then the card closes.
    Q_INVOKABLE void escape();
    // The card's controls hold focus / the pointer is over the card.
    Q_INVOKABLE void setFocused(bool focused);
    Q_INVOKABLE void setHovered(bool hovered);

Q_SIGNALS:
    void changed();
    void countdownChanged();

private:
    void refresh();

    QPointer<ProactiveCoordinator> m_coordinator;
    QList<QMetaObject::Connection> m_connections;
    bool m_copied = false;
    QString m_lastID;
    QString m_lastResult;
};

// The reply draft's editor, made by the draft itself, filling this item.
class ProactiveReplyDraftHost : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Tessaline::ProactiveCoordinator *coordinator READ coordinator WRITE setCoordinator NOTIFY coordinatorChanged)
public:
    explicit ProactiveReplyDraftHost(QQuickItem *parent = nullptr);

    [[nodiscard]] ProactiveCoordinator *coordinator() const { return m_coordinator; }
    void setCoordinator(ProactiveCoordinator *coordinator);

Q_SIGNALS:
    void coordinatorChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void rebuild();

    QPointer<ProactiveCoordinator> m_coordinator;
    QPointer<QQuickItem> m_editor;
    QMetaObject::Connection m_draftChanges;
    bool m_hadDraft = false;
};

} // namespace Tessaline
