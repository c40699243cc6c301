#include "LanguageModel/Text/TemplateValue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace Tessaline::LanguageModel {

TemplateValue::TemplateValue(bool value)
    : m_value(value)
{
}

TemplateValue::TemplateValue(int value)
    : m_value(int64_t(value))
{
}

TemplateValue::TemplateValue(int64_t value)
    : m_value(value)
{
}

TemplateValue::TemplateValue(double value)
    : m_value(value)
{
}

TemplateValue::TemplateValue(std::string value)
    : m_value(std::move(value))
{
}

TemplateValue::TemplateValue(std::string_view value)
    : m_value(std::string(value))
{
}

TemplateValue::TemplateValue(const char *value)
    : m_value(std::string(value))
{
}

TemplateValue TemplateValue::none()
{
    TemplateValue value;
    value.m_value = None{};
    return value;
}

TemplateValue TemplateValue::undefined(std::string hint)
{
    TemplateValue value;
    value.m_value = Undefined{std::move(hint)};
    return value;
}

TemplateValue TemplateValue::list(List items)
{
    int deepest = 0;
    for (const TemplateValue &item : items)
        deepest = std::max(deepest, item.nesting());
    TemplateValue value;
    value.m_value = std::make_shared<const ListBox>(ListBox{std::move(items), deepest + 1, false});
    return value;
}

TemplateValue TemplateValue::tuple(List items)
{
    int deepest = 0;
    for (const TemplateValue &item : items)
        deepest = std::max(deepest, item.nesting());
    TemplateValue value;
    value.m_value = std::make_shared<const ListBox>(ListBox{std::move(items), deepest + 1, true});
    return value;
}

TemplateValue TemplateValue::dict(Dict entries)
{
    Dict unique;
    unique.reserve(entries.size());
    for (auto &entry : entries) {
        auto existing = std::find_if(unique.begin(), unique.end(), [&](const auto &e) { return e.first == entry.first; });
        if (existing != unique.end())
            existing->second = std::move(entry.second);
        else
            unique.push_back(std::move(entry));
    }
    int deepest = 0;
    for (const auto &entry : unique)
        deepest = std::max(deepest, entry.second.nesting());
    TemplateValue value;
    value.m_value = std::make_shared<const DictBox>(DictBox{std::move(unique), deepest + 1});
    return value;
}

TemplateValue TemplateValue::object(std::shared_ptr<TemplateObject> object)
{
    TemplateValue value;
    value.m_value = std::move(object);
    return value;
}

TemplateValue TemplateValue::fromJson(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::Null:
        return none();
    case QJsonValue::Bool:
        return json.toBool();
    case QJsonValue::Double: {
        const double number = json.toDouble();
        if (std::trunc(number) == number && std::fabs(number) < 9.0e15)
            return int64_t(number);
        return number;
    }
    case QJsonValue::String:
        return json.toString().toStdString();
    case QJsonValue::Array: {
        List items;
        for (const QJsonValue item : json.toArray())
            items.push_back(fromJson(item));
        return list(std::move(items));
    }
    case QJsonValue::Object: {
        Dict entries;
        const QJsonObject object = json.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            entries.emplace_back(it.key().toStdString(), fromJson(it.value()));
        return dict(std::move(entries));
    }
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

TemplateValue::Type TemplateValue::type() const
{
    return static_cast<Type>(m_value.index());
}

bool TemplateValue::asBool() const
{
    const bool *value = std::get_if<bool>(&m_value);
    return value && *value;
}

int64_t TemplateValue::asInteger() const
{
    if (const auto *value = std::get_if<int64_t>(&m_value))
        return *value;
    if (const auto *value = std::get_if<bool>(&m_value))
        return *value ? 1 : 0;
    if (const auto *value = std::get_if<double>(&m_value))
        return int64_t(*value);
    return 0;
}

double TemplateValue::asDouble() const
{
    if (const auto *value = std::get_if<double>(&m_value))
        return *value;
    return double(asInteger());
}

const std::string &TemplateValue::asString() const
{
    static const std::string empty;
    const auto *value = std::get_if<std::string>(&m_value);
    return value ? *value : empty;
}

const TemplateValue::List &TemplateValue::asList() const
{
    static const List empty;
    const auto *value = std::get_if<std::shared_ptr<const ListBox>>(&m_value);
    return value ? (*value)->items : empty;
}

const TemplateValue::Dict &TemplateValue::asDict() const
{
    static const Dict empty;
    const auto *value = std::get_if<std::shared_ptr<const DictBox>>(&m_value);
    return value ? (*value)->entries : empty;
}

const std::shared_ptr<TemplateObject> &TemplateValue::asObject() const
{
    static const std::shared_ptr<TemplateObject> empty;
    const auto *value = std::get_if<std::shared_ptr<TemplateObject>>(&m_value);
    return value ? *value : empty;
}

const std::string &TemplateValue::undefinedHint() const
{
    static const std::string empty;
    const auto *value = std::get_if<Undefined>(&m_value);
    return value ? value->hint : empty;
}

bool TemplateValue::isTuple() const
{
    const auto *value = std::get_if<std::shared_ptr<const ListBox>>(&m_value);
    return value && (*value)->tuple;
}

int TemplateValue::nesting() const
{
    if (const auto *value = std::get_if<std::shared_ptr<const ListBox>>(&m_value))
        return (*value)->nesting;
    if (const auto *value = std::get_if<std::shared_ptr<const DictBox>>(&m_value))
        return (*value)->nesting;
    return 0;
}

const TemplateValue *TemplateValue::find(std::string_view key) const
{
    for (const auto &[name, value] : asDict())
        if (name == key)
            return &value;
    return nullptr;
}

} // namespace Tessaline::LanguageModel
