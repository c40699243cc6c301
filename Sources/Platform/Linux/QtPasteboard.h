#pragma once

#include "Platform/Pasteboard.h"

namespace Tessaline::Platform {

// The X11 clipboard (CLIPBOARD) and selection (PRIMARY) through QClipboard.
//
// A read takes every format the owner offers, in its order, without the
// selection protocol's own targets (TARGETS, MULTIPLE, TIMESTAMP, …) and
// without Qt's internal image alias. Reading another owner's clipboard
// waits for that owner (Qt bounds the wait). Whatever Tessaline writes is
// served from its own process: it stays on the clipboard while Tessaline
// runs and goes with it, unless a clipboard manager takes it over.
class QtPasteboard final : public Pasteboard
{
public:
    [[nodiscard]] std::vector<Item> items() const override;
    void clear() override;
    void write(const std::vector<Item> &items) override;
    void setText(const QString &text) override;
    [[nodiscard]] std::optional<QString> text() const override;
    [[nodiscard]] std::optional<QString> selectedText() const override;
    // Counted when Qt answers another client's request for the data of
    // what setText() put there (requests for the list of formats are not
    // reads); Tessaline's own reads are not counted.
    [[nodiscard]] quint64 readsByOthers() const override { return m_readsByOthers; }

    // Whether a format is one of the selection protocol's own targets, which
    // are no content.
    [[nodiscard]] static bool isMetaTarget(const QString &format);

private:
    class ObservedText;
    quint64 m_readsByOthers = 0;
    // Set while Tessaline reads its own clipboard.
    mutable bool m_readingOurselves = false;
};

} // namespace Tessaline::Platform
