#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace Tessaline {

// The model of the card that asks for a parting note when the user quits
// from the menu. One instance, created and owned by the notch state; the
// card is shown inside the notch, which stays open while it is presented.
class QuitFeedback : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The quit-feedback card belongs to the notch state.")
    Q_PROPERTY(bool isPresented READ isPresented NOTIFY isPresentedChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY isSendingChanged)
public:
    explicit QuitFeedback(QObject *parent = nullptr);

    [[nodiscard]] bool isPresented() const { return m_isPresented; }
    [[nodiscard]] const QString &text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] bool isSending() const { return m_isSending; }

    // Runs after the card is closed without quitting; the application
    // delegate sets it.
    std::function<void()> onCancel;

    // Clears the note and shows the card.
    void present();
    // Closes the card without quitting, unless a note is being sent.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void isPresentedChanged();
    void textChanged();
    void isSendingChanged();

private:
    void setPresented(bool presented);
    void setSending(bool sending);

    bool m_isPresented = false;
    QString m_text;
    bool m_isSending = false;
};

} // namespace Tessaline
