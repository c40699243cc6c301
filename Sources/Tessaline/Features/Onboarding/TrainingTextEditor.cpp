#include "Tessaline/Features/Onboarding/TrainingTextEditor.h"

#include <QQuickWindow>
#include <QTimer>

namespace Tessaline {

TrainingTextView::~TrainingTextView() = default;

// The onboarding's TextArea as the coordinator's field, through its
// properties and methods.
class TrainingTextEditorCoordinator::QuickView final : public TrainingTextView
{
public:
    explicit QuickView(QQuickItem *item) : m_item(item) {}

    QString text() const override { return m_item ? m_item->property("text").toString() : QString(); }
    void setText(const QString &text) override
    {
        if (m_item)
            m_item->setProperty("text", text);
    }
    void select(int start, int end) override
    {
        if (m_item)
            QMetaObject::invokeMethod(m_item, "select", Q_ARG(int, start), Q_ARG(int, end));
    }
    int selectionStart() const override { return m_item ? m_item->property("selectionStart").toInt() : 0; }
    int selectionEnd() const override { return m_item ? m_item->property("selectionEnd").toInt() : 0; }
    bool isInWindow() const override { return m_item && m_item->window() && m_item->isVisible(); }
    void takeFocus() override
    {
        if (m_item)
            m_item->forceActiveFocus(Qt::OtherFocusReason);
    }

private:
    QPointer<QQuickItem> m_item;
};

TrainingTextEditorCoordinator::TrainingTextEditorCoordinator(QObject *parent) : QObject(parent) {}

TrainingTextEditorCoordinator::~TrainingTextEditorCoordinator() = default;

void TrainingTextEditorCoordinator::setEditor(QQuickItem *editor)
{
    if (m_editor == editor)
        return;
    if (m_editor)
        disconnect(m_editor, nullptr, this, nullptr);
    m_editor = editor;
    m_quickView = editor ? std::make_unique<QuickView>(editor) : nullptr;
    m_view = m_quickView.get();
    if (editor) {
        connect(editor, SIGNAL(textChanged()), this, SLOT(onEditorTextChanged()));
        connect(editor, SIGNAL(selectionStartChanged()), this, SLOT(onEditorSelectionChanged()));
        connect(editor, SIGNAL(selectionEndChanged()), this, SLOT(onEditorSelectionChanged()));
        connect(editor, SIGNAL(cursorPositionChanged()), this, SLOT(onEditorSelectionChanged()));
    }
    Q_EMIT editorChanged();
    update();
}

void TrainingTextEditorCoordinator::setClockObject(QObject *clock)
{
    Clock *typed = qobject_cast<Clock *>(clock);
    if (m_clock == typed)
        return;
    m_clock = typed;
    Q_EMIT clockChanged();
}

void TrainingTextEditorCoordinator::setText(const QString &text)
{
    const bool changed = m_text != text;
    m_text = text;
    if (changed)
        Q_EMIT textChanged();
    update();
}

void TrainingTextEditorCoordinator::setSelectAllOnFocus(bool on)
{
    if (m_selectAllOnFocus == on)
        return;
    m_selectAllOnFocus = on;
    Q_EMIT optionsChanged();
}

void TrainingTextEditorCoordinator::setReportsSelection(bool on)
{
    if (m_reportsSelection == on)
        return;
    m_reportsSelection = on;
    Q_EMIT optionsChanged();
}

void TrainingTextEditorCoordinator::setView(TrainingTextView *view)
{
    m_view = view;
    update();
}

void TrainingTextEditorCoordinator::update()
{
    if (!m_view)
        return;
    if (m_view->text() != m_text) {
        m_isApplying = true;
        m_view->setText(m_text);
        const int end = int(m_text.size());
        m_view->select(end, end);
        m_isApplying = false;
    }
    if (!m_didRequestFocus)
        requestFocus();
}

void TrainingTextEditorCoordinator::requestFocus()
{
    const bool selectAll = m_selectAllOnFocus;
    const QPointer<TrainingTextEditorCoordinator> self(this);
    auto attempt = [self, selectAll] {
        if (!self || !self->m_view || self->m_didRequestFocus || !self->m_view->isInWindow())
            return;
        self->m_didRequestFocus = true;
        self->m_view->takeFocus();
        if (selectAll)
            self->m_view->select(0, int(self->m_view->text().size()));
        Q_EMIT self->didRequestFocusChanged();
    };
    if (m_clock)
        m_clock->schedule(focusDelay, this, std::move(attempt));
    else
        QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(focusDelay), this, std::move(attempt));
}

void TrainingTextEditorCoordinator::viewTextDidChange()
{
    if (m_isApplying || !m_view)
        return;
    Q_EMIT edited(m_view->text());
}

void TrainingTextEditorCoordinator::viewSelectionDidChange()
{
    if (!m_view || !m_reportsSelection)
        return;
    const int start = m_view->selectionStart();
    const int end = m_view->selectionEnd();
    const int location = std::min(start, end);
    const int length = std::abs(end - start);
    const QString text = m_view->text();
    // The field announces one change through several of its properties.
    if (m_lastReport && m_lastReport->location == location && m_lastReport->length == length
        && m_lastReport->text == text)
        return;
    m_lastReport = Report{location, length, text};
    Q_EMIT selectionReported(location, length, text);
}

void TrainingTextEditorCoordinator::onEditorTextChanged()
{
    viewTextDidChange();
}

void TrainingTextEditorCoordinator::onEditorSelectionChanged()
{
    viewSelectionDidChange();
}

} // namespace Tessaline
