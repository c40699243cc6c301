#include "Tessaline/Conversation/Widgets/FileListWidgets.h"

#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Conversation/Widgets/WidgetOpener.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Turn/WidgetConversation.h"

#include "Drawing/ReduceMotion.h"

#include <QFileInfo>
#include <QLocale>
#include <QQuickItem>
#include <QTimeZone>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <memory>

namespace Tessaline {

namespace {

enum Role { itemIdRole, nameRole, glyphRole, sizeTextRole, dateTextRole, stripedRole, hoveredRole, stepRole };

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

icu::Locale userLocale()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(QLocale().bcp47Name().toLatin1().constData(), status);
    return U_SUCCESS(status) ? locale : icu::Locale::getRoot();
}

// scaled / 10^decimals in the user's locale, with at most
// `decimals` fraction digits and no trailing zeros.
QString decimal(qint64 scaled, int decimals)
{
    double value = double(scaled);
    for (int i = 0; i < decimals; ++i)
        value /= 10;
    UErrorCode status = U_ZERO_ERROR;
    const icu::number::LocalizedNumberFormatter formatter =
        icu::number::NumberFormatter::withLocale(userLocale()).precision(
            icu::number::Precision::minMaxFraction(0, decimals));
    const icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
    return U_SUCCESS(status) ? fromIcu(text) : QString::number(value);
}

// bytes / divisor rounded to the nearest whole, halves to even.
qint64 roundedQuotient(qint64 bytes, qint64 divisor)
{
    qint64 quotient = bytes / divisor;
    const qint64 rest = bytes % divisor;
    if (2 * rest > divisor || (2 * rest == divisor && quotient % 2 == 1))
        ++quotient;
    return quotient;
}

} // namespace

std::optional<double> FileListPayload::preferredHeight() const
{
    return double(std::min<qsizetype>(items.size(), 8) * 34 + 118);
}

QString FileRowText::glyph(const QString &category)
{
    static const QHash<QString, QString> table{
        {QStringLiteral("pdf"), QStringLiteral("doc.richtext")},
        {QStringLiteral("image"), QStringLiteral("photo")},
        {QStringLiteral("doc"), QStringLiteral("doc.text")},
        {QStringLiteral("sheet"), QStringLiteral("tablecells")},
        {QStringLiteral("code"), QStringLiteral("chevron.left.forwardslash.chevron.right")},
        {QStringLiteral("text"), QStringLiteral("doc.plaintext")},
        {QStringLiteral("archive"), QStringLiteral("archivebox")},
    };
    return table.value(category, QStringLiteral("doc"));
}

QString FileRowText::date(const QDateTime &modified, const QDateTime &now)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDate day = modified.toTimeZone(zone).date();
    const QDate today = now.toTimeZone(zone).date();
    const QString pattern = day == today                ? QStringLiteral("h:mm a")
                          : day.year() == today.year() ? QStringLiteral("d MMM")
                                                       : QStringLiteral("d MMM yyyy");
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(toIcu(pattern), userLocale(), status);
    if (U_FAILURE(status))
        return {};
    format.adoptTimeZone(icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(zone.id()))));
    icu::UnicodeString out;
    format.format(UDate(modified.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

QString FileRowText::size(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("Zero KB");
    const qint64 kilobytes = roundedQuotient(bytes, 1000);
    if (kilobytes < 1000)
        return decimal(std::max<qint64>(kilobytes, 1), 0) + QStringLiteral(" KB");
    const qint64 tenthsOfMegabytes = roundedQuotient(bytes, 100'000);
    if (tenthsOfMegabytes < 10'000)
        return decimal(tenthsOfMegabytes, 1) + QStringLiteral(" MB");
    return decimal(roundedQuotient(bytes, 10'000'000), 2) + QStringLiteral(" GB");
}

QString FileRowText::count(qsizetype items)
{
    if (items == 1)
        return QStringLiteral("— 1 item");
    return QStringLiteral("— %1 items").arg(items);
}

QQuickItem *FileListPayload::makeContent(QQuickItem *parent) const
{
    if (!parent)
        return nullptr;
    auto *model = new FileListModel(*this, WidgetHost::enclosing(parent));
    QQuickItem *item = makeWidgetView(parent, QStringLiteral("FileListWidget"), model);
    if (!item) {
        delete model;
        return nullptr;
    }
    model->setParent(item);
    return item;
}

FileListModel::FileListModel(FileListPayload payload, WidgetHost *host, QObject *parent)
    : QObject(parent), m_payload(std::move(payload)), m_clock(host ? host->clock() : nullptr),
      m_rows(new WidgetRows({"itemId", "name", "glyph", "sizeText", "dateText", "striped", "hovered", "entryStep"}, this)),
      m_reduceMotion(host ? host->reduceMotion() : ReduceMotion::shared()->enabled())
{
    const QDateTime now = m_clock ? m_clock->wallNow() : QDateTime::currentDateTimeUtc();
    QList<QVariantList> rows;
    int index = 0;
    for (const FileListPayload::Item &entry : std::as_const(m_payload.items)) {
        rows << QVariantList{entry.id.toString(QUuid::WithoutBraces),
                             entry.name,
                             FileRowText::glyph(entry.category),
                             FileRowText::size(entry.sizeBytes),
                             FileRowText::date(entry.modified, now),
                             index % 2 == 0,
                             false,
                             index + 2};
        ++index;
    }
    m_rows->reset(std::move(rows));
}

const FileListPayload::Item *FileListModel::item(const QString &itemId) const
{
    const QUuid id = QUuid::fromString(itemId);
    const auto found = std::ranges::find(m_payload.items, id, &FileListPayload::Item::id);
    return found == m_payload.items.end() || id.isNull() ? nullptr : &*found;
}

void FileListModel::setHovered(const QString &itemId)
{
    if (m_hovered == itemId)
        return;
    m_hovered = itemId;
    for (int row = 0; row < m_rows->count(); ++row)
        m_rows->set(row, hoveredRole, !m_hovered.isEmpty() && m_rows->value(row, itemIdRole).toString() == m_hovered);
    Q_EMIT hoveredChanged();
}

void FileListModel::hover(const QString &itemId, bool inside)
{
    if (inside)
        setHovered(itemId);
    else if (m_hovered == itemId)
        setHovered(QString());
}

bool FileListModel::isLaunchable(const QString &path)
{
    const QFileInfo info(path);
    if (info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0)
        return true;
    return info.isFile() && info.isExecutable();
}

void FileListModel::open(const QString &itemId)
{
    auto *host = m_payload.conversation ? dynamic_cast<WidgetConversation *>(m_payload.conversation.data()) : nullptr;
    if (host)
        host->markInteraction();
    const FileListPayload::Item *entry = item(itemId);
    if (!entry)
        return;
    if (isLaunchable(entry->path))
        WidgetOpener::reveal(entry->path);
    else
        WidgetOpener::open(QUrl::fromLocalFile(entry->path));
}

void FileListModel::attach(const QString &itemId)
{
    const FileListPayload::Item *entry = item(itemId);
    auto *host = m_payload.conversation ? dynamic_cast<WidgetConversation *>(m_payload.conversation.data()) : nullptr;
    if (entry && host)
        host->addDroppedFiles({QUrl::fromLocalFile(entry->path)});
}

} // namespace Tessaline
