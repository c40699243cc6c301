#pragma once

#include <QByteArray>
#include <QString>

#include <expected>
#include <memory>
#include <span>

namespace sentencepiece {
class SentencePieceProcessor;
}

namespace Tessaline::SpeechModel {

// A checkpoint's SentencePiece model: token ids to text. Pieces that are no
// words (the control pieces, and symbols the model was given as its own,
// such as an end-of-utterance marker) never reach the text.
class SpeechTokenizer
{
public:
    static std::expected<std::unique_ptr<SpeechTokenizer>, QString> fromModel(const QByteArray &serialized);
    ~SpeechTokenizer();

    [[nodiscard]] int size() const;
    // The id of a piece, or −1.
    [[nodiscard]] int find(const QString &piece) const;
    [[nodiscard]] bool isSpecial(int id) const;
    [[nodiscard]] QString text(std::span<const int> ids) const;

private:
    SpeechTokenizer();
    std::unique_ptr<sentencepiece::SentencePieceProcessor> m_processor;
};

} // namespace Tessaline::SpeechModel
