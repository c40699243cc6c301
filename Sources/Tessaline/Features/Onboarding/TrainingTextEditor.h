#pragma once

#include "Tessaline/Core/Clock.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace Tessaline {

// The text field the practice editor drives: the onboarding's own TextArea
// on screen, a stand-in in tests. Positions are UTF-16 units.
class TrainingTextView
{
public:
    virtual ~TrainingTextView();
    [[nodiscard]] virtual QString text() const = 0;
    virtual void setText(const QString &text) = 0;
    // Selects [start, end); equal ends put the insertion point there.
    virtual void select(int start, int end) = 0;
    [[nodiscard]] virtual int selectionStart() const = 0;
    [[nodiscard]] virtual int selectionEnd() const = 0;
    // Whether the field is in a window, so that it can take the keyboard.
    [[nodiscard]] virtual bool isInWindow() const = 0;
    virtual void takeFocus() = 0;
};

// Keeps the practice field in step with the onboarding model's text, which
// is the one the field shows:
// - `text` is the model's value; when it differs from the field's, the
//   field's text is replaced and the insertion point put at its end, and
//   that replacement is not written back (`isApplying` holds meanwhile);
//   equal texts write nothing, so the user's caret and selection stay.
// - a user edit reaches the model through edited().
// - every selection change, the editor's own included, is reported through
//   selectionReported() (location and length in UTF-16 units, and the whole
//   text) while `reportsSelection` is on.
// - until the field has once taken the keyboard, every update asks for it
//   0.12 s later on the clock; it is given only when the field is then in a
//   window, and with `selectAllOnFocus` (as it was when asked) all the text
//   is selected.
// On screen `editor` is the TextArea it watches; tests give a view of their
// own with setView() and call the two view notifications themselves.
class TrainingTextEditorCoordinator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *editor READ editor WRITE setEditor NOTIFY editorChanged)
    Q_PROPERTY(QObject *clock READ clockObject WRITE setClockObject NOTIFY clockChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool selectAllOnFocus READ selectAllOnFocus WRITE setSelectAllOnFocus NOTIFY optionsChanged)
    Q_PROPERTY(bool reportsSelection READ reportsSelection WRITE setReportsSelection NOTIFY optionsChanged)
    Q_PROPERTY(bool didRequestFocus READ didRequestFocus NOTIFY didRequestFocusChanged)
public:
    static constexpr Duration focusDelay = std::chrono::milliseconds(120);

    explicit TrainingTextEditorCoordinator(QObject *parent = nullptr);
    ~TrainingTextEditorCoordinator() override;

    [[nodiscard]] QQuickItem *editor() const { return m_editor; }
    void setEditor(QQuickItem *editor);
    [[nodiscard]] QObject *clockObject() const { return m_clock; }
    void setClockObject(QObject *clock);
    void setClock(Clock *clock) { setClockObject(clock); }
    [[nodiscard]] const QString &text() const { return m_text; }
    // The model's text changed: an update.
    void setText(const QString &text);
    [[nodiscard]] bool selectAllOnFocus() const { return m_selectAllOnFocus; }
    void setSelectAllOnFocus(bool on);
    [[nodiscard]] bool reportsSelection() const { return m_reportsSelection; }
    void setReportsSelection(bool on);
    [[nodiscard]] bool isApplying() const { return m_isApplying; }
    [[nodiscard]] bool didRequestFocus() const { return m_didRequestFocus; }

    // A view of the caller's own (tests); the coordinator does not own it.
    void setView(TrainingTextView *view);
    // Brings the field in line with `text` and asks for the keyboard when
    // it has not had it yet.
    Q_INVOKABLE void update();

    // The view's notifications.
    void viewTextDidChange();
    void viewSelectionDidChange();

Q_SIGNALS:
    void editorChanged();
    void clockChanged();
    void textChanged();
    void optionsChanged();
    void didRequestFocusChanged();
    // The user changed the field's text.
    void edited(const QString &text);
    void selectionReported(int location, int length, const QString &text);

private Q_SLOTS:
    void onEditorTextChanged();
    void onEditorSelectionChanged();

private:
    struct Report
    {
        int location;
        int length;
        QString text;
    };
    class QuickView;
    void requestFocus();

    QPointer<QQuickItem> m_editor;
    std::unique_ptr<QuickView> m_quickView;
    TrainingTextView *m_view = nullptr;
    QPointer<Clock> m_clock;
    QString m_text;
    bool m_selectAllOnFocus = false;
    bool m_reportsSelection = false;
    bool m_isApplying = false;
    bool m_didRequestFocus = false;
    std::optional<Report> m_lastReport;
};

} // namespace Tessaline
