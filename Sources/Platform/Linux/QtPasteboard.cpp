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

// Marks a read of the clipboard as Tessaline's own for its duration.
class OwnRead
{
public:
    explicit OwnRead(bool &flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~OwnRead() { m_flag = m_was; }
    OwnRead(const OwnRead &) = delete;
    OwnRead &operator=(const OwnRead &) = delete;

private:
    bool &m_flag;
    bool m_was;
};

} // namespace

// Plain text whose every data read (Qt asks for it when it answers another
// client's selection request) is counted unless Tessaline reads it itself.
class QtPasteboard::ObservedText final : public QMimeData
{
public:
    ObservedText(const QString &text, QtPasteboard &owner) : m_owner(owner) { setText(text); }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (!m_owner.m_readingOurselves)
            ++m_owner.m_readsByOthers;
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    QtPasteboard &m_owner;
};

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
    const OwnRead own(m_readingOurselves);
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
        board->setMimeData(new ObservedText(text, *this), QClipboard::Clipboard);
}

std::optional<QString> QtPasteboard::text() const
{
    const OwnRead own(m_readingOurselves);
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
