// Another application for the dictation desktop test: a window with a line
// edit above a text area, driven by JSON commands on standard input, one
// per line, each answered by one JSON line on standard output.
//
//   {"do":"state"}                                   the fields, the focus, the caret rectangle, the window
//   {"do":"set","field":"line","text":"…"}           replaces a field's text
//   {"do":"select","field":"line","start":6,"length":5}
//   {"do":"caret","field":"area","position":3}
//   {"do":"focus","field":"area"}
//   {"do":"move","x":100,"y":700}                    moves the window (its frame's top left)
//   {"do":"activate"}                                raises and activates the window
//   {"do":"setClipboard","items":[["text/html","<base64>"],…]}
//   {"do":"readClipboard"}                           the clipboard's formats in order with their bytes
//                                                    (without the selection protocol's own targets)
//
// With --buttons a group "Toolbar" below the text area holds a button
// "Save" and a button whose caption is a child label "Export" (the state
// then names their frames, "saveFrame" and "exportFrame").
//
// With --controls a row below holds a password field (holding "hunter2")
// and a slider; the state names their frames, "passwordFrame" and
// "sliderFrame".
//
// With --terminal the window says it is a terminal (WM_CLASS "xterm",
// "XTerm") and behaves like one: the text area ignores Ctrl+V and pastes on
// Ctrl+Shift+V. Every paste chord the text area receives is counted. With
// --no-context-menu the fields open no context menu (the Menu key, the
// dictation key, would otherwise open one and the menu take the keys after).
#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QLineEdit>
#include <QMimeData>
#include <QTextEdit>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

class Area final : public QTextEdit
{
public:
    explicit Area(bool terminal) : m_terminal(terminal) { setAcceptRichText(false); }
    int controlV = 0;
    int controlShiftV = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const bool v = event->key() == Qt::Key_V;
        const Qt::KeyboardModifiers modifiers = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        if (v && modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
            ++controlShiftV;
            if (m_terminal) {
                insertPlainText(QGuiApplication::clipboard()->text());
                return;
            }
        } else if (v && modifiers == Qt::ControlModifier) {
            ++controlV;
            if (m_terminal)
                return; // a terminal sends Ctrl+V to its program
        }
        QTextEdit::keyPressEvent(event);
    }

private:
    bool m_terminal;
};

QJsonArray rectangle(const QRect &rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

void sayTerminal(QWidget &window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return;
    static constexpr char wmClass[] = "xterm\0XTerm";
    xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()), XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
    xcb_flush(x11->connection());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool terminal = app.arguments().contains(QStringLiteral("--terminal"));

    QWidget window;
    window.setWindowTitle(terminal ? QStringLiteral("Terminal peer") : QStringLiteral("Editor peer"));
    auto *line = new QLineEdit;
    auto *area = new Area(terminal);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(line);
    layout->addWidget(area);
    QPushButton *save = nullptr;
    QPushButton *exportButton = nullptr;
    if (app.arguments().contains(QStringLiteral("--buttons"))) {
        auto *toolbar = new QGroupBox(QStringLiteral("Toolbar"));
        toolbar->setFixedHeight(140);
        auto *row = new QHBoxLayout(toolbar);
        save = new QPushButton(QStringLiteral("Save"));
        exportButton = new QPushButton;
        exportButton->setMinimumSize(120, 40);
        auto *caption = new QLabel(QStringLiteral("Export"), exportButton);
        auto *inside = new QHBoxLayout(exportButton);
        inside->addWidget(caption, 0, Qt::AlignCenter);
        row->addWidget(save);
        row->addWidget(exportButton);
        layout->addWidget(toolbar);
    }
    QLineEdit *password = nullptr;
    QSlider *slider = nullptr;
    if (app.arguments().contains(QStringLiteral("--controls"))) {
        auto *row = new QHBoxLayout;
        password = new QLineEdit(QStringLiteral("hunter2"));
        password->setEchoMode(QLineEdit::Password);
        password->setAccessibleName(QStringLiteral("Password"));
        slider = new QSlider(Qt::Horizontal);
        slider->setAccessibleName(QStringLiteral("Volume"));
        row->addWidget(password);
        row->addWidget(slider);
        layout->addLayout(row);
    }
    QFont font = window.font();
    font.setPixelSize(16);
    window.setFont(font);
    window.setGeometry(200, 200, 640, (save ? 520 : 320) + (password ? 60 : 0));
    window.winId();
    if (terminal)
        sayTerminal(window);
    if (app.arguments().contains(QStringLiteral("--no-context-menu"))) {
        line->setContextMenuPolicy(Qt::NoContextMenu);
        area->setContextMenuPolicy(Qt::NoContextMenu);
    }
    window.show();

    const auto field = [&](const QJsonObject &command) -> QWidget * {
        return command.value(QStringLiteral("field")).toString() == u"area" ? static_cast<QWidget *>(area) : line;
    };
    const auto state = [&] {
        const bool areaFocused = area->hasFocus();
        QRect caret;
        if (areaFocused)
            caret = QRect(area->viewport()->mapToGlobal(area->cursorRect().topLeft()), area->cursorRect().size());
        else {
            // A line edit's cursor rectangle is protected; its input method
            // query is the same rectangle.
            const QRect cursor = line->inputMethodQuery(Qt::ImCursorRectangle).toRect();
            caret = QRect(line->mapToGlobal(cursor.topLeft()), cursor.size());
        }
        return QJsonObject{{QStringLiteral("pid"), qint64(QCoreApplication::applicationPid())},
                           {QStringLiteral("line"), line->text()},
                           {QStringLiteral("area"), area->toPlainText()},
                           {QStringLiteral("focus"), areaFocused ? QStringLiteral("area") : line->hasFocus() ? QStringLiteral("line") : QString()},
                           {QStringLiteral("active"), window.isActiveWindow()},
                           {QStringLiteral("caret"), rectangle(caret)},
                           {QStringLiteral("lineFrame"), rectangle(QRect(line->mapToGlobal(QPoint(0, 0)), line->size()))},
                           {QStringLiteral("areaFrame"), rectangle(QRect(area->mapToGlobal(QPoint(0, 0)), area->size()))},
                           {QStringLiteral("window"), rectangle(window.frameGeometry())},
                           {QStringLiteral("controlV"), area->controlV},
                           {QStringLiteral("controlShiftV"), area->controlShiftV},
                           {QStringLiteral("saveFrame"),
                            save ? rectangle(QRect(save->mapToGlobal(QPoint(0, 0)), save->size())) : QJsonArray()},
                           {QStringLiteral("passwordFrame"),
                            password ? rectangle(QRect(password->mapToGlobal(QPoint(0, 0)), password->size())) : QJsonArray()},
                           {QStringLiteral("sliderFrame"),
                            slider ? rectangle(QRect(slider->mapToGlobal(QPoint(0, 0)), slider->size())) : QJsonArray()},
                           {QStringLiteral("exportFrame"),
                            exportButton ? rectangle(QRect(exportButton->mapToGlobal(QPoint(0, 0)), exportButton->size()))
                                         : QJsonArray()}};
    };
    const auto answer = [](const QJsonObject &reply) {
        std::cout << QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString() << std::endl;
    };

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        std::string text;
        if (!std::getline(std::cin, text)) {
            app.quit();
            return;
        }
        const QJsonObject command = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
        const QString verb = command.value(QStringLiteral("do")).toString();
        if (verb == u"set") {
            if (QWidget *target = field(command); target == area)
                area->setPlainText(command.value(QStringLiteral("text")).toString());
            else
                line->setText(command.value(QStringLiteral("text")).toString());
        } else if (verb == u"select" || verb == u"caret") {
            const int start = command.value(verb == u"select" ? QStringLiteral("start") : QStringLiteral("position")).toInt();
            const int length = command.value(QStringLiteral("length")).toInt();
            if (field(command) == area) {
                QTextCursor cursor = area->textCursor();
                cursor.setPosition(start);
                if (verb == u"select")
                    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
                area->setTextCursor(cursor);
            } else if (verb == u"select") {
                line->setSelection(start, length);
            } else {
                line->setCursorPosition(start);
            }
        } else if (verb == u"focus") {
            field(command)->setFocus(Qt::OtherFocusReason);
        } else if (verb == u"move") {
            window.move(command.value(QStringLiteral("x")).toInt(), command.value(QStringLiteral("y")).toInt());
        } else if (verb == u"activate") {
            window.raise();
            window.activateWindow();
        } else if (verb == u"setClipboard") {
            auto *data = new QMimeData;
            for (const QJsonValue &item : command.value(QStringLiteral("items")).toArray())
                data->setData(item.toArray().at(0).toString(),
                              QByteArray::fromBase64(item.toArray().at(1).toString().toLatin1()));
            QGuiApplication::clipboard()->setMimeData(data);
        } else if (verb == u"readClipboard") {
            QJsonArray items;
            if (const QMimeData *data = QGuiApplication::clipboard()->mimeData()) {
                // The selection protocol's own targets are no content.
                static const QStringList meta{QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"),
                                              QStringLiteral("TIMESTAMP"), QStringLiteral("SAVE_TARGETS")};
                for (const QString &format : data->formats())
                    if (!meta.contains(format))
                        items.append(QJsonArray{format, QString::fromLatin1(data->data(format).toBase64())});
            }
            answer({{QStringLiteral("items"), items}});
            return;
        }
        answer(state());
    });
    std::cout << QJsonDocument(state()).toJson(QJsonDocument::Compact).toStdString() << std::endl;
    return app.exec();
}
