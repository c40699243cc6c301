#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Tessaline {

// The one catalogue that maps each symbol name the views use (the names the
// design gives, "gearshape", "mic.fill") to a glyph of the Material Icons
// font. QML: `Text { font.family: Symbols.family; text: Symbols.glyph("xmark") }`.
class Symbols : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString family READ family CONSTANT)
public:
    explicit Symbols(QObject *parent = nullptr);

    [[nodiscard]] static QString family();
    // The glyph text for a symbol name; an unknown name gives an empty text
    // (and a warning once), so a missing mapping shows as nothing, not as a
    // wrong picture.
    Q_INVOKABLE [[nodiscard]] static QString glyph(const QString &symbolName);
    // The Material icon name a symbol maps to.
    [[nodiscard]] static std::optional<QString> materialName(const QString &symbolName);
    // The code point of a Material icon name, from the font's own table.
    [[nodiscard]] static std::optional<char32_t> codePoint(const QString &materialName);
    // Every symbol name of the catalogue.
    [[nodiscard]] static QStringList symbolNames();
};

} // namespace Tessaline
