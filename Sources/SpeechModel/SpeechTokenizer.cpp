#include "SpeechModel/SpeechTokenizer.h"

#include <sentencepiece_processor.h>

#include <string>
#include <vector>

namespace Tessaline::SpeechModel {

SpeechTokenizer::SpeechTokenizer() : m_processor(std::make_unique<sentencepiece::SentencePieceProcessor>())
{
}

SpeechTokenizer::~SpeechTokenizer() = default;

std::expected<std::unique_ptr<SpeechTokenizer>, QString> SpeechTokenizer::fromModel(const QByteArray &serialized)
{
    std::unique_ptr<SpeechTokenizer> tokenizer(new SpeechTokenizer);
    const auto status = tokenizer->m_processor->LoadFromSerializedProto(
        std::string_view(serialized.constData(), static_cast<std::size_t>(serialized.size())));
    if (!status.ok())
        return std::unexpected(QString::fromStdString(status.ToString()));
    return tokenizer;
}

int SpeechTokenizer::size() const
{
    return m_processor->GetPieceSize();
}

int SpeechTokenizer::find(const QString &piece) const
{
    const int id = m_processor->PieceToId(piece.toStdString());
    // An unknown piece maps to the unknown token's id; only a piece that is that token itself counts.
    if (id == m_processor->unk_id() && m_processor->IdToPiece(id) != piece.toStdString())
        return -1;
    return id;
}

bool SpeechTokenizer::isSpecial(int id) const
{
    if (id < 0 || id >= size())
        return true;
    if (m_processor->IsControl(id) || m_processor->IsUnused(id))
        return true;
    // The model's own symbols ("<EOU>", "<EOB>") are whole pieces in angle
    // brackets; no word of the text is written so.
    const std::string &piece = m_processor->IdToPiece(id);
    return !m_processor->IsUnknown(id) && piece.size() > 2 && piece.front() == '<' && piece.back() == '>';
}

QString SpeechTokenizer::text(std::span<const int> ids) const
{
    std::vector<int> words;
    words.reserve(ids.size());
    for (const int id : ids)
        if (!isSpecial(id))
            words.push_back(id);
    // A word piece of its own may stand for the space before a special
    // piece that is left out ("▁", "<EOU>"): no run of spaces is shown.
    return QString::fromStdString(m_processor->DecodeIds(words)).simplified();
}

} // namespace Tessaline::SpeechModel
