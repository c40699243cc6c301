#include "Tessaline/Backend/ManagedValue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace Tessaline {

ManagedValue::ManagedValue(Object object) : m_value(std::make_shared<const Object>(std::move(object))) {}
ManagedValue::ManagedValue(Array array) : m_value(std::make_shared<const Array>(std::move(array))) {}
ManagedValue::ManagedValue(QString text) : m_value(std::move(text)) {}
ManagedValue::ManagedValue(double number) : m_value(number) {}
ManagedValue::ManagedValue(bool flag) : m_value(flag) {}

ManagedValue::Case ManagedValue::kind() const
{
    switch (m_value.index()) {
    case 1: return Case::object;
    case 2: return Case::array;
    case 3: return Case::string;
    case 4: return Case::number;
    case 5: return Case::boolean;
    default: return Case::null;
    }
}

const ManagedValue::Object *ManagedValue::object() const
{
    const auto *held = std::get_if<std::shared_ptr<const Object>>(&m_value);
    return held ? held->get() : nullptr;
}

const ManagedValue::Array *ManagedValue::array() const
{
    const auto *held = std::get_if<std::shared_ptr<const Array>>(&m_value);
    return held ? held->get() : nullptr;
}

const QString *ManagedValue::string() const
{
    return std::get_if<QString>(&m_value);
}

std::optional<double> ManagedValue::number() const
{
    if (const auto *held = std::get_if<double>(&m_value))
        return *held;
    return std::nullopt;
}

std::optional<bool> ManagedValue::boolean() const
{
    if (const auto *held = std::get_if<bool>(&m_value))
        return *held;
    return std::nullopt;
}

ManagedValue ManagedValue::fromJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return ManagedValue(value.toBool());
    case QJsonValue::String: return ManagedValue(value.toString());
    case QJsonValue::Double: return ManagedValue(value.toDouble());
    case QJsonValue::Object: return ManagedValue(objectFromJson(value.toObject()));
    case QJsonValue::Array: {
        Array items;
        for (const QJsonValue &item : value.toArray())
            items << fromJson(item);
        return ManagedValue(std::move(items));
    }
    default: return {};
    }
}

ManagedValue::Object ManagedValue::objectFromJson(const QJsonObject &object)
{
    Object members;
    for (auto it = object.begin(); it != object.end(); ++it)
        members.insert(it.key(), fromJson(it.value()));
    return members;
}

QJsonObject ManagedValue::toJson(const Object &object)
{
    QJsonObject result;
    for (auto it = object.begin(); it != object.end(); ++it)
        result.insert(it.key(), it.value().toJson());
    return result;
}

QJsonValue ManagedValue::toJson() const
{
    switch (kind()) {
    case Case::object: return toJson(*object());
    case Case::array: {
        QJsonArray items;
        for (const ManagedValue &item : *array())
            items << item.toJson();
        return items;
    }
    case Case::string: return *string();
    case Case::number: return *number();
    case Case::boolean: return *boolean();
    case Case::null: return QJsonValue(QJsonValue::Null);
    }
    return {};
}

namespace {

void writeText(QByteArray &out, const QString &text)
{
    out += '"';
    for (const char8_t byte : text.toUtf8()) {
        const char c = char(byte);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20)
                out += "\\u00" + QByteArray::number(int(byte), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    out += '"';
}

bool write(QByteArray &out, const ManagedValue &value)
{
    switch (value.kind()) {
    case ManagedValue::Case::object: {
        out += '{';
        bool first = true;
        const ManagedValue::Object &members = *value.object();
        for (auto it = members.begin(); it != members.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            writeText(out, it.key());
            out += ':';
            if (!write(out, it.value()))
                return false;
        }
        out += '}';
        return true;
    }
    case ManagedValue::Case::array: {
        out += '[';
        bool first = true;
        for (const ManagedValue &item : *value.array()) {
            if (!first)
                out += ',';
            first = false;
            if (!write(out, item))
                return false;
        }
        out += ']';
        return true;
    }
    case ManagedValue::Case::string: writeText(out, *value.string()); return true;
    case ManagedValue::Case::number: {
        const double number = *value.number();
        if (!std::isfinite(number))
            return false;
        if (number == std::trunc(number) && std::fabs(number) < 9007199254740992.0)
            out += QByteArray::number(qint64(number));
        else
            out += QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
        return true;
    }
    case ManagedValue::Case::boolean: out += *value.boolean() ? "true" : "false"; return true;
    case ManagedValue::Case::null: out += "null"; return true;
    }
    return false;
}

} // namespace

std::optional<QByteArray> ManagedValue::compactJSON() const
{
    QByteArray out;
    if (!write(out, *this))
        return std::nullopt;
    return out;
}

QString ManagedValue::display() const
{
    if (const QString *text = string())
        return *text;
    const auto json = compactJSON();
    return json ? QString::fromUtf8(*json) : QString();
}

bool operator==(const ManagedValue &a, const ManagedValue &b)
{
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case ManagedValue::Case::object: {
        const ManagedValue::Object &left = *a.object();
        const ManagedValue::Object &right = *b.object();
        if (left.size() != right.size())
            return false;
        for (auto it = left.begin(); it != left.end(); ++it) {
            const auto other = right.constFind(it.key());
            if (other == right.cend() || !(it.value() == other.value()))
                return false;
        }
        return true;
    }
    case ManagedValue::Case::array: return *a.array() == *b.array();
    case ManagedValue::Case::string:
        return a.string()->normalized(QString::NormalizationForm_D) == b.string()->normalized(QString::NormalizationForm_D);
    case ManagedValue::Case::number: return *a.number() == *b.number();
    case ManagedValue::Case::boolean: return *a.boolean() == *b.boolean();
    case ManagedValue::Case::null: return true;
    }
    return false;
}

} // namespace Tessaline
