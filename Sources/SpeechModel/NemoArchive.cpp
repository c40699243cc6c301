#include "SpeechModel/NemoArchive.h"

#include "FileAccess/BoundedFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace Tessaline::SpeechModel {

namespace {

std::unexpected<SpeechModelError> failure(SpeechModelErrorKind kind, const QString &message)
{
    return std::unexpected(SpeechModelError{kind, message});
}

std::unexpected<SpeechModelError> malformed(const QString &message)
{
    return failure(SpeechModelErrorKind::malformedArchive, message);
}

const QString cutShort = QStringLiteral("The voice model file is cut short.");
const QString notAnArchive = QStringLiteral("The voice model file is not a model archive.");

// A name from the archive as a sentence shows it: printable, and short.
QString shown(const QString &name)
{
    QString out;
    for (const QChar c : name) {
        if (out.size() >= 80) {
            out += QChar(0x2026);
            break;
        }
        out += c.isPrint() ? c : QChar(0xFFFD);
    }
    return out;
}

// A cap as a sentence gives it: "16 MiB", or "4096 bytes".
QString sizeText(qint64 bytes)
{
    constexpr qint64 mebibyte = qint64(1) << 20;
    if (bytes >= mebibyte && bytes % mebibyte == 0)
        return QStringLiteral("%1 MiB").arg(bytes / mebibyte);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// The mapping of one file, unmapped when it goes.
struct Mapping
{
    const std::byte *data = nullptr;
    std::size_t length = 0;

    Mapping() = default;
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;
    ~Mapping()
    {
        if (data)
            ::munmap(const_cast<std::byte *>(data), length);
    }
    bool map(int fd, std::size_t size)
    {
        if (size == 0)
            return true;
        void *address = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (address == MAP_FAILED)
            return false;
        data = static_cast<const std::byte *>(address);
        length = size;
        return true;
    }
};

// What libarchive reads from: the open file through pread, so that each
// pass keeps its own position and passes never disturb one another.
struct Source
{
    int fd = -1;
    qint64 size = 0;
    qint64 position = 0;
    std::vector<char> buffer = std::vector<char>(std::size_t(1) << 16);

    static la_ssize_t read(struct archive *archive, void *client, const void **out)
    {
        auto *self = static_cast<Source *>(client);
        *out = self->buffer.data();
        for (;;) {
            const ssize_t got = ::pread(self->fd, self->buffer.data(), self->buffer.size(), self->position);
            if (got >= 0) {
                self->position += got;
                return got;
            }
            if (errno != EINTR) {
                archive_set_error(archive, errno, "read failed");
                return -1;
            }
        }
    }
    static la_int64_t skip(struct archive *, void *client, la_int64_t request)
    {
        auto *self = static_cast<Source *>(client);
        const la_int64_t room = std::max<la_int64_t>(0, self->size - self->position);
        const la_int64_t skipped = std::clamp<la_int64_t>(request, 0, room);
        self->position += skipped;
        return skipped;
    }
};

// One pass over the archive's headers.
class Pass
{
public:
    Pass(int fd, qint64 size) : m_archive(archive_read_new())
    {
        m_source.fd = fd;
        m_source.size = size;
        archive_read_support_filter_gzip(m_archive);
        archive_read_support_format_tar(m_archive);
        m_opened = archive_read_open2(m_archive, &m_source, nullptr, &Source::read, &Source::skip, nullptr)
            == ARCHIVE_OK;
    }
    Pass(const Pass &) = delete;
    Pass &operator=(const Pass &) = delete;
    ~Pass() { archive_read_free(m_archive); }

    [[nodiscard]] bool opened() const { return m_opened; }
    struct archive *handle() const { return m_archive; }
    [[nodiscard]] bool compressed() const { return archive_filter_count(m_archive) > 1; }
    // Where the format reads now, in the bytes after any decompression.
    [[nodiscard]] qint64 formatPosition() const { return archive_filter_bytes(m_archive, 0); }
    [[nodiscard]] bool sourceAtEnd() const { return m_source.position >= m_source.size; }

    // The sentence for a failure of libarchive while reading.
    [[nodiscard]] QString failureMessage() const
    {
        const char *text = archive_error_string(m_archive);
        const QByteArray reason = text ? QByteArray(text).toLower() : QByteArray();
        if (reason.contains("unrecognized archive format"))
            return notAnArchive;
        if (reason.contains("truncated") || reason.contains("premature") || reason.contains("unexpected end")
            || reason.contains("eof") || (!reason.contains("damaged") && sourceAtEnd()))
            return cutShort;
        return QStringLiteral("The voice model file is damaged: its archive can’t be read.");
    }

private:
    struct archive *m_archive;
    Source m_source;
    bool m_opened = false;
};

struct Member
{
    QString name;
    qint64 size = 0;
    // Where the member's bytes start in a plain archive.
    qint64 offset = 0;
};

// The member's name without "./" and empty steps; empty for the archive's
// root folder (".").
std::expected<QString, SpeechModelError> memberName(struct archive_entry *entry)
{
    const char *raw = archive_entry_pathname_utf8(entry);
    if (!raw)
        raw = archive_entry_pathname(entry);
    if (!raw || !*raw)
        return malformed(QStringLiteral("The voice model file is damaged: one of its members has no name."));
    const QString name = QString::fromUtf8(raw);
    if (name.startsWith(u'/'))
        return malformed(QStringLiteral("The voice model file holds a member with an absolute name (“%1”), which a model never has.")
                             .arg(shown(name)));
    QStringList steps;
    for (const QString &step : name.split(u'/', Qt::SkipEmptyParts)) {
        if (step == QLatin1String(".."))
            return malformed(QStringLiteral("The voice model file holds a member whose name leaves the archive (“%1”).")
                                 .arg(shown(name)));
        if (step != QLatin1String("."))
            steps << step;
    }
    return steps.join(u'/');
}

} // namespace

struct NemoArchive::State
{
    explicit State(BoundedFileHandle &&opened) : file(std::move(opened)) {}

    BoundedFileHandle file;
    bool compressed = false;
    QString scratchFolder;
    std::vector<Member> members;
    QStringList names;
    QHash<QString, std::size_t> index;
    // A plain archive, mapped whole.
    Mapping archiveMapping;
    // A compressed archive's weights, unpacked and mapped.
    Mapping unpackedWeights;
    bool weightsUnpacked = false;

    [[nodiscard]] const Member *find(const QString &name) const
    {
        const auto found = index.constFind(name);
        return found == index.constEnd() ? nullptr : &members[*found];
    }

    // Walks a compressed archive to `name`, leaving the pass at its data.
    [[nodiscard]] std::expected<void, SpeechModelError> seek(Pass &pass, const QString &name) const
    {
        if (!pass.opened())
            return malformed(pass.failureMessage());
        struct archive_entry *entry = nullptr;
        for (;;) {
            const int status = archive_read_next_header(pass.handle(), &entry);
            if (status == ARCHIVE_EOF)
                return malformed(cutShort);
            if (status < ARCHIVE_WARN)
                return malformed(pass.failureMessage());
            const auto entryName = memberName(entry);
            if (entryName && *entryName == name && archive_entry_filetype(entry) == AE_IFREG)
                return {};
        }
    }
};

NemoArchive::NemoArchive(std::unique_ptr<State> state) : m_state(std::move(state)) {}
NemoArchive::NemoArchive(NemoArchive &&) noexcept = default;
NemoArchive &NemoArchive::operator=(NemoArchive &&) noexcept = default;
NemoArchive::~NemoArchive() = default;

std::expected<NemoArchive, SpeechModelError> NemoArchive::open(const QString &path, std::optional<QString> scratchFolder)
{
    auto file = openBoundedFile(path, FileBounds{std::numeric_limits<qint64>::max(), FileLinks::insideFolder, {}});
    if (!file) {
        using Failure = FileReadError::Failure;
        switch (file.error().failure) {
        case Failure::missing:
            return failure(SpeechModelErrorKind::missingFile, QStringLiteral("The voice model file is not there."));
        case Failure::notAFile:
            return failure(SpeechModelErrorKind::unreadableFile,
                           QStringLiteral("The voice model file is not a regular file."));
        case Failure::outsideFolder:
            return failure(SpeechModelErrorKind::unreadableFile,
                           QStringLiteral("The voice model file is a link that leads out of its folder."));
        case Failure::tooLarge:
        case Failure::unreadable:
            break;
        }
        return failure(SpeechModelErrorKind::unreadableFile, QStringLiteral("The voice model file couldn’t be opened."));
    }

    auto state = std::make_unique<State>(std::move(*file));
    state->scratchFolder = scratchFolder.value_or(QFileInfo(path).absolutePath());
    const qint64 fileSize = state->file.size;

    Pass pass(state->file.fd, fileSize);
    if (!pass.opened())
        return malformed(fileSize == 0 ? notAnArchive : pass.failureMessage());
    state->compressed = pass.compressed();
    if (!state->compressed && !state->archiveMapping.map(state->file.fd, std::size_t(fileSize)))
        return failure(SpeechModelErrorKind::unreadableFile,
                       QStringLiteral("The voice model file couldn’t be mapped into memory."));

    qsizetype entries = 0;
    qint64 declared = 0;
    // Where the last entry's blocks end in a plain archive.
    qint64 entriesEnd = 0;
    struct archive_entry *entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(pass.handle(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return malformed(pass.failureMessage());
        if (++entries > maximumMembers)
            return malformed(QStringLiteral("The voice model file holds more than %1 members, more than a model ever has.")
                                 .arg(maximumMembers));
        auto name = memberName(entry);
        if (!name)
            return std::unexpected(name.error());
        const auto type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) || type == AE_IFLNK)
            return malformed(QStringLiteral("The voice model file holds a link (“%1”), which a model never has.")
                                 .arg(shown(*name)));
        if (type == AE_IFDIR) {
            entriesEnd = pass.formatPosition();
            continue;
        }
        if (type != AE_IFREG)
            return malformed(QStringLiteral("The voice model file holds something other than files (“%1”).")
                                 .arg(shown(*name)));
        if (name->isEmpty())
            return malformed(QStringLiteral("The voice model file is damaged: one of its members has no name."));
        if (archive_entry_sparse_count(entry) > 0)
            return malformed(QStringLiteral("The voice model file holds a sparse member (“%1”), which a model never has.")
                                 .arg(shown(*name)));
        if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0)
            return malformed(QStringLiteral("The voice model file is damaged: the member “%1” has no size.")
                                 .arg(shown(*name)));
        if (state->index.contains(*name))
            return malformed(QStringLiteral("The voice model file holds the member “%1” twice.").arg(shown(*name)));

        Member member{*name, archive_entry_size(entry), 0};
        declared += member.size;
        if (member.size > maximumWeightsBytes || declared > maximumWeightsBytes)
            return malformed(QStringLiteral("The voice model file’s members add up to more than %1 GiB, more than a model ever has.")
                                 .arg(maximumWeightsBytes >> 30));
        if (!state->compressed) {
            member.offset = pass.formatPosition();
            if (member.offset < 0 || member.offset > fileSize || member.size > fileSize - member.offset)
                return malformed(cutShort);
            // The member's first bytes as the archive reader gives them are
            // the ones at its place in the mapping.
            char head[512];
            const auto wanted = std::min<qint64>(member.size, qint64(sizeof head));
            const la_ssize_t got = archive_read_data(pass.handle(), head, std::size_t(wanted));
            if (got != wanted
                || std::memcmp(head, state->archiveMapping.data + member.offset, std::size_t(wanted)) != 0)
                return malformed(QStringLiteral("The voice model file is damaged: its archive can’t be read."));
            entriesEnd = member.offset + (member.size + 511) / 512 * 512;
        }
        state->index.insert(member.name, state->members.size());
        state->names << member.name;
        state->members.push_back(std::move(member));
    }
    // A tar ends with blocks of zeros; a file that stops right after a
    // member's blocks lost whatever came after them.
    if (!state->compressed) {
        constexpr qint64 block = 512;
        if (entriesEnd > fileSize - block)
            return malformed(cutShort);
        const std::byte *end = state->archiveMapping.data + entriesEnd;
        if (std::any_of(end, end + block, [](std::byte b) { return b != std::byte{0}; }))
            return malformed(QStringLiteral("The voice model file is damaged: its archive can’t be read."));
    }
    return NemoArchive(std::move(state));
}

const QStringList &NemoArchive::members() const
{
    return m_state->names;
}

bool NemoArchive::contains(const QString &name) const
{
    return m_state->find(name) != nullptr;
}

qint64 NemoArchive::memberSize(const QString &name) const
{
    const Member *member = m_state->find(name);
    return member ? member->size : -1;
}

bool NemoArchive::compressed() const
{
    return m_state->compressed;
}

std::expected<QByteArray, SpeechModelError> NemoArchive::readMember(const QString &name, qint64 maximumBytes) const
{
    const Member *member = m_state->find(name);
    if (!member)
        return failure(SpeechModelErrorKind::missingFile,
                       QStringLiteral("The voice model file lacks its “%1”.").arg(shown(name)));
    if (member->size > maximumBytes)
        return malformed(QStringLiteral("The voice model’s “%1” is larger than %2, more than it ever is.")
                             .arg(shown(name), sizeText(maximumBytes)));
    if (!m_state->compressed)
        return QByteArray(reinterpret_cast<const char *>(m_state->archiveMapping.data + member->offset),
                          qsizetype(member->size));

    Pass pass(m_state->file.fd, m_state->file.size);
    if (auto found = m_state->seek(pass, name); !found)
        return std::unexpected(found.error());
    QByteArray bytes(qsizetype(member->size), Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < member->size) {
        const la_ssize_t got = archive_read_data(pass.handle(), bytes.data() + filled, std::size_t(member->size - filled));
        if (got < 0)
            return malformed(pass.failureMessage());
        if (got == 0)
            return malformed(cutShort);
        filled += got;
    }
    return bytes;
}

std::expected<std::span<const std::byte>, SpeechModelError> NemoArchive::weights()
{
    const Member *member = m_state->find(weightsMember);
    if (!member)
        return failure(SpeechModelErrorKind::missingFile,
                       QStringLiteral("The voice model file lacks its weights (“%1”).").arg(weightsMember));
    if (!m_state->compressed)
        return std::span<const std::byte>(m_state->archiveMapping.data + member->offset, std::size_t(member->size));
    if (m_state->weightsUnpacked)
        return std::span<const std::byte>(m_state->unpackedWeights.data, m_state->unpackedWeights.length);

    const auto unpackFailed = [](const QString &reason) {
        return failure(SpeechModelErrorKind::unreadableFile,
                       QStringLiteral("The voice model couldn’t be unpacked onto the disk (%1).").arg(reason));
    };
    QTemporaryFile unpacked(QDir(m_state->scratchFolder).filePath(QStringLiteral(".nemo-weights-XXXXXX")));
    if (!unpacked.open())
        return unpackFailed(unpacked.errorString());
    Pass pass(m_state->file.fd, m_state->file.size);
    if (auto found = m_state->seek(pass, weightsMember); !found)
        return std::unexpected(found.error());
    qint64 written = 0;
    for (;;) {
        const void *block = nullptr;
        std::size_t length = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(pass.handle(), &block, &length, &offset);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return malformed(pass.failureMessage());
        // Blocks come in order; a gap would be a hole of a sparse member,
        // which the listing refused.
        if (offset != written || qint64(length) > member->size - written)
            return malformed(QStringLiteral("The voice model file is damaged: its archive can’t be read."));
        if (unpacked.write(static_cast<const char *>(block), qint64(length)) != qint64(length))
            return unpackFailed(unpacked.errorString());
        written += qint64(length);
    }
    if (written != member->size)
        return malformed(cutShort);
    if (!unpacked.flush())
        return unpackFailed(unpacked.errorString());
    if (!m_state->unpackedWeights.map(unpacked.handle(), std::size_t(written)))
        return unpackFailed(QStringLiteral("it couldn’t be mapped"));
    // The mapping keeps the bytes; the name goes at once.
    unpacked.remove();
    m_state->weightsUnpacked = true;
    return std::span<const std::byte>(m_state->unpackedWeights.data, m_state->unpackedWeights.length);
}

} // namespace Tessaline::SpeechModel
