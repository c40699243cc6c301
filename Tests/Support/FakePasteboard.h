#pragma once

#include "Platform/Pasteboard.h"
#include "Platform/SyntheticKeys.h"

#include <QList>

#include <functional>

namespace Tessaline::Testing {

// The clipboard in memory, with the selection (PRIMARY) a test sets, and a
// record of every plain text written to it.
class FakePasteboard final : public Platform::Pasteboard
{
public:
    std::vector<Item> contents;
    // What another application has selected; nothing: no owner.
    std::optional<QString> primary;
    QStringList textsWritten;
    int writes = 0;
    // What readsByOthers() answers: a test's application counts its reads.
    quint64 reads = 0;

    static Item textItem(const QString &text) { return Item{{{QStringLiteral("text/plain"), text.toUtf8()}}}; }

    [[nodiscard]] std::vector<Item> items() const override { return contents; }
    void clear() override
    {
        contents.clear();
        ++writes;
    }
    void write(const std::vector<Item> &items) override
    {
        contents = items;
        ++writes;
    }
    void setText(const QString &text) override
    {
        contents = {textItem(text)};
        textsWritten << text;
        ++writes;
    }
    [[nodiscard]] std::optional<QString> text() const override
    {
        for (const Item &item : contents)
            for (const auto &[format, bytes] : item.values)
                if (format == u"text/plain")
                    return QString::fromUtf8(bytes);
        return std::nullopt;
    }
    [[nodiscard]] std::optional<QString> selectedText() const override { return primary; }
    [[nodiscard]] quint64 readsByOthers() const override { return reads; }
};

// Keystrokes recorded instead of typed; `onPost` plays the application that
// receives them (it may read the clipboard at that moment).
class FakeSyntheticKeys final : public Platform::SyntheticKeys
{
public:
    QList<Chord> posted;
    bool fails = false;
    std::function<void(Chord)> onPost;

    bool post(Chord chord) override
    {
        if (fails)
            return false;
        posted << chord;
        if (onPost)
            onPost(chord);
        return true;
    }
};

} // namespace Tessaline::Testing
