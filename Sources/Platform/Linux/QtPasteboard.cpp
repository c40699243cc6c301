#include "Platform/Linux/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <array>

namespace Tessaline::Platform {

namespace {

QClipboard *clipboard()
{
    return qGuiApp ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

bool QtPasteboard::isMetaTarget(const QString &format)
{
    static constexpr std::array meta{u"TARGETS",          u"MULTIPLE",        u"TIMESTAMP",   u"SAVE_TARGETS",
                                     u"DELETE",           u"INSERT_SELECTION", u"INSERT_PROPERTY", u"LENGTH",
                                     u"INCR",             u"ATOM_PAIR",       u"TARGET_SIZES", u"application/x-qt-image"};
    for (const char16_t *name : meta)
        if (format == QStringView(name))
            return true;
    return false;
}

std::vector<Pasteboard::Item> QtPasteboard::items() const
{
    QClipboard *board = clipboard();
    const QMimeData *data = board ? board->mimeData(QClipboard::Clipboard) : nullptr;
    if (!data)
        return {};
    const QStringList formats = data->formats();
    if (formats.isEmpty())
        return {};
    Item item;
    for (const QString &format : formats) {
        if (isMetaTarget(format))
            continue;
        item.values.emplace_back(format, data->data(format));
    }
    return {item};
}

void QtPasteboard::clear()
{
    if (QClipboard *board = clipboard())
        board->clear(QClipboard::Clipboard);
}

void QtPasteboard::write(const std::vector<Item> &items)
{
    QClipboard *board = clipboard();
    if (!board)
        return;
    if (items.empty()) {
        board->clear(QClipboard::Clipboard);
        return;
    }
    auto *data = new QMimeData;
    for (const auto &[format, bytes] : items.front().values)
        data->setData(format, bytes);
    board->setMimeData(data, QClipboard::Clipboard);
}

void QtPasteboard::setText(const QString &text)
{
    if (QClipboard *board = clipboard())
        board->setText(text, QClipboard::Clipboard);
}

std::optional<QString> QtPasteboard::text() const
{
    QClipboard *board = clipboard();
    const QMimeData *data = board ? board->mimeData(QClipboard::Clipboard) : nullptr;
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

std::optional<QString> QtPasteboard::selectedText() const
{
    QClipboard *board = clipboard();
    if (!board || !board->supportsSelection())
        return std::nullopt;
    const QMimeData *data = board->mimeData(QClipboard::Selection);
    if (!data || data->formats().isEmpty() || !data->hasText())
        return std::nullopt;
    return data->text();
}

} // namespace Tessaline::Platform
