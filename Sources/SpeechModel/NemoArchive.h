#pragma once

#include "SpeechModel/SpeechModelError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>

namespace Tessaline::SpeechModel {

// A `.nemo` file: the tar archive NeMo writes around a model (plain, or
// gzip-compressed as older versions wrote it), holding "./model_config.yaml",
// "./model_weights.ckpt" and the tokenizer's files. Opening it reads every
// member header and checks it before anything is handed out: only regular
// files and folders, relative names without "..", each name once, at most
// `maximumMembers` of them, every member's bytes inside the file.
//
// The weights stay on disk: in a plain archive the weights member is one
// contiguous range of the file, handed out as a view of the file mapped
// read-only; in a compressed one it is unpacked once into a file of the
// scratch folder, which is mapped and unlinked at once (its pages stay
// file-backed; nothing is left behind however the program ends). Either
// way the bytes are never read into memory whole.
//
// Movable; the views it hands out stay valid while the archive lives.
class NemoArchive
{
public:
    static constexpr qsizetype maximumMembers = 4096;
    // The caps of the members read into memory.
    static constexpr qint64 maximumConfigBytes = qint64(16) << 20;
    static constexpr qint64 maximumTokenizerBytes = qint64(64) << 20;
    // The weights are mapped, never read whole; this only bounds what a
    // compressed archive may unpack onto the disk.
    static constexpr qint64 maximumWeightsBytes = qint64(16) << 30;

    static inline const QString configMember = QStringLiteral("model_config.yaml");
    static inline const QString weightsMember = QStringLiteral("model_weights.ckpt");

    // `scratchFolder` is where a compressed archive's weights are unpacked;
    // without one, the folder that holds the archive. Only a regular file is
    // opened (a link only to a file of the same folder).
    static std::expected<NemoArchive, SpeechModelError> open(const QString &path,
                                                             std::optional<QString> scratchFolder = std::nullopt);

    NemoArchive(NemoArchive &&) noexcept;
    NemoArchive &operator=(NemoArchive &&) noexcept;
    NemoArchive(const NemoArchive &) = delete;
    NemoArchive &operator=(const NemoArchive &) = delete;
    ~NemoArchive();

    // The regular files, in archive order, named without the leading "./".
    [[nodiscard]] const QStringList &members() const;
    [[nodiscard]] bool contains(const QString &name) const;
    // The size the member's header gives, or -1 for a name not in the archive.
    [[nodiscard]] qint64 memberSize(const QString &name) const;
    [[nodiscard]] bool compressed() const;

    // The whole of one member, when it holds at most `maximumBytes`.
    [[nodiscard]] std::expected<QByteArray, SpeechModelError> readMember(const QString &name,
                                                                         qint64 maximumBytes) const;
    // "model_weights.ckpt" as a view of bytes on disk (see above). The first
    // call of a compressed archive unpacks it; later calls return the same view.
    [[nodiscard]] std::expected<std::span<const std::byte>, SpeechModelError> weights();

private:
    struct State;
    explicit NemoArchive(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace Tessaline::SpeechModel
