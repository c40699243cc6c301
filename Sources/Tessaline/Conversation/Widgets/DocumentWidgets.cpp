#include "Tessaline/Conversation/Widgets/DocumentWidgets.h"

#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Conversation/Widgets/WidgetOpener.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Turn/WidgetConversation.h"

#include "Drawing/ReduceMotion.h"

#include <QQuickItem>

TESSALINE_LOGGING_CATEGORY(lcDocumentWidgets, "DocumentWidgets")

namespace Tessaline {

namespace {

enum Role { fileIdRole, nameRole, subtitleRole, iconNameRole, iconSymbolRole, hoveredRole, stepRole };

} // namespace

QQuickItem *DriveResultsPayload::makeContent(QQuickItem *parent) const
{
    if (!parent)
        return nullptr;
    auto *model = new DriveResultsModel(*this, WidgetHost::enclosing(parent));
    QQuickItem *item = makeWidgetView(parent, QStringLiteral("DriveResultsWidget"), model);
    if (!item) {
        delete model;
        return nullptr;
    }
    model->setParent(item);
    return item;
}

DriveResultsModel::DriveResultsModel(DriveResultsPayload payload, WidgetHost *host, QObject *parent)
    : QObject(parent), m_payload(std::move(payload)),
      m_rows(new WidgetRows({"fileId", "name", "subtitle", "iconName", "iconSymbol", "hovered", "entryStep"}, this)),
      m_reduceMotion(host ? host->reduceMotion() : ReduceMotion::shared()->enabled())
{
    QList<QVariantList> rows;
    int step = 1;
    for (const DriveResultsPayload::File &file : std::as_const(m_payload.files))
        rows << QVariantList{file.id,          file.name, file.kind + QStringLiteral(" · ") + file.modified,
                             file.icon.name(), file.icon.symbolName, false, step++};
    m_rows->reset(std::move(rows));
}

QString DriveResultsModel::countLine() const
{
    return WidgetCount::of(m_payload.files.size(), m_payload.noun).value_or(QStringLiteral("No matches"));
}

void DriveResultsModel::setHovered(const QString &fileId)
{
    if (m_hovered == fileId)
        return;
    m_hovered = fileId;
    for (int row = 0; row < m_rows->count(); ++row)
        m_rows->set(row, hoveredRole, !m_hovered.isEmpty() && m_rows->value(row, fileIdRole).toString() == m_hovered);
    Q_EMIT hoveredChanged();
}

void DriveResultsModel::hover(const QString &fileId, bool inside)
{
    if (inside)
        setHovered(fileId);
    else if (m_hovered == fileId)
        setHovered(QString());
}

void DriveResultsModel::open(const QString &fileId)
{
    if (m_payload.conversation)
        if (auto *host = dynamic_cast<WidgetConversation *>(m_payload.conversation.data()))
            host->markInteraction();
    const auto file = std::ranges::find(m_payload.files, fileId, &DriveResultsPayload::File::id);
    if (file == m_payload.files.end())
        return;
    const QUrl link(file->url, QUrl::StrictMode);
    if (file->url.isEmpty() || !link.isValid() || link.scheme().isEmpty())
        return;
    if (m_payload.handleLink && m_payload.handleLink(link))
        return;
    // Content names the links: only the web opens from a row.
    const QString scheme = link.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        qCInfo(lcDocumentWidgets) << "a result row's link of scheme" << scheme << "is not opened";
        return;
    }
    WidgetOpener::open(link);
}

} // namespace Tessaline
