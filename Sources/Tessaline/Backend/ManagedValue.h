#pragma once

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <variant>

namespace Tessaline {

// One JSON value of the managed integrations: the free-form arguments and
// results of agent actions. A value; copies share nothing observable.
class ManagedValue
{
public:
    using Object = QMap<QString, ManagedValue>;
    using Array = QList<ManagedValue>;
    enum class Case { object, array, string, number, boolean, null };

    ManagedValue() = default;
    ManagedValue(Object object);
    ManagedValue(Array array);
    ManagedValue(QString text);
    ManagedValue(const char *text) : ManagedValue(QString::fromUtf8(text)) {}
    ManagedValue(double number);
    ManagedValue(int number) : ManagedValue(double(number)) {}
    ManagedValue(bool flag);

    [[nodiscard]] Case kind() const;
    [[nodiscard]] bool isNull() const { return kind() == Case::null; }
    [[nodiscard]] const Object *object() const;
    [[nodiscard]] const Array *array() const;
    [[nodiscard]] const QString *string() const;
    [[nodiscard]] std::optional<double> number() const;
    [[nodiscard]] std::optional<bool> boolean() const;

    // Null, a flag, a text, a number, an object or an array, in that order
    // of trial: 0 and 1 are numbers, never flags.
    [[nodiscard]] static ManagedValue fromJson(const QJsonValue &value);
    [[nodiscard]] static Object objectFromJson(const QJsonObject &object);
    [[nodiscard]] QJsonValue toJson() const;
    [[nodiscard]] static QJsonObject toJson(const Object &object);

    // A text as it stands; anything else as compact JSON with "/" written
    // "\/", characters beyond ASCII as UTF-8 and integral numbers without
    // a fraction. Empty when the value cannot be written (a number that is
    // not finite).
    [[nodiscard]] QString display() const;
    // The compact JSON of the value as display() writes it; nothing when it
    // cannot be written.
    [[nodiscard]] std::optional<QByteArray> compactJSON() const;

    // Same case, equal payloads: numbers as doubles (1 == 1.0), texts under
    // canonical equivalence, arrays in order, objects by key whatever order.
    friend bool operator==(const ManagedValue &a, const ManagedValue &b);

private:
    using Storage = std::variant<std::monostate, std::shared_ptr<const Object>, std::shared_ptr<const Array>, QString,
                                 double, bool>;
    Storage m_value;
};

} // namespace Tessaline
