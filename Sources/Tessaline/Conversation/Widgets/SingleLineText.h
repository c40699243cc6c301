#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// A text of several lines in a one-line field. A one-line text field draws a
// line break as nothing, so "plan", a break and "bring the slides" would read
// "planbring the slides": the field is given the text with each break as a
// space (`shown`), and what the user types there is taken back into the text
// with the breaks of the parts left untouched (`edited`). QML:
// `SingleLineText.shown(text)`, `SingleLineText.edited(text, fieldText)`.
class SingleLineText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit SingleLineText(QObject *parent = nullptr);

    // The text with each line break as one space, as long as the text.
    Q_INVOKABLE [[nodiscard]] static QString shown(const QString &text);
    // The text after the user changed the field that showed it to
    // `fieldText`: the part that changed (between the longest common start
    // and end of `shown(text)` and `fieldText`) as typed, the rest as the
    // text has it, its line breaks included.
    Q_INVOKABLE [[nodiscard]] static QString edited(const QString &text, const QString &fieldText);
};

} // namespace Tessaline
