// Text selected in any application, as the selection assist reads it: the
// links found in it and whether it gets the bar. Links never overlap, lie
// inside the text, come left to right and never end in sentence
// punctuation; the attachment of a question never holds more than the
// text.

#include "Tessaline/Core/LinkFinder.h"
#include "Tessaline/Features/Selection/SelectedText.h"
#include "Tessaline/Features/Selection/SelectionAssistModel.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace Tessaline;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    qsizetype end = 0;
    for (const TextRange &link : LinkFinder::links(text)) {
        if (link.location < end || link.length <= 0 || link.end() > text.size())
            std::abort();
        if (QStringLiteral(".,;:!?").contains(text.at(link.end() - 1)))
            std::abort();
        end = link.end();
    }
    [[maybe_unused]] const bool offers = SelectionPolicy::offersActions(text);
    const SelectedText selection{{}, text, QStringLiteral("App"), false, std::nullopt, nullptr};
    const Attachment attachment = selection.attachment();
    if (!attachment.text || attachment.text->size() > text.size()
        || attachment.byteSize != attachment.text->toUtf8().size())
        std::abort();
    return 0;
}
