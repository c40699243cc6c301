#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// Keeps `spacing` points between the lines of a text edit's document, for
// whatever text it is given (Qt Quick's TextEdit has no line height).
//
//   TextEdit { id: summary; LineSpacing { document: summary.textDocument; spacing: 3 } }
class LineSpacing : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY changed)
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY changed)
public:
    explicit LineSpacing(QObject *parent = nullptr) : QObject(parent) {}

    [[nodiscard]] QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    [[nodiscard]] double spacing() const { return m_spacing; }
    void setSpacing(double spacing);

Q_SIGNALS:
    void changed();

private:
    void apply();

    QPointer<QQuickTextDocument> m_document;
    QMetaObject::Connection m_contents;
    double m_spacing = 0;
    bool m_applying = false;
};

} // namespace Tessaline
