#include "Tessaline/Core/Preferences.h"

#include "Tessaline/Core/Logging.h"

#include <QMetaObject>
#include <QSet>

#include <cmath>
#include <limits>

TESSALINE_LOGGING_CATEGORY(lcPreferences, "Preferences")

namespace Tessaline {

Preferences::Preferences(std::shared_ptr<PreferencesStore> store, QString domain, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_domain(std::move(domain))
{
    m_values = m_store->load(m_domain).value_or(QJsonObject());
}

Preferences::~Preferences() = default;

QJsonValue Preferences::value(const QString &key) const
{
    if (!m_lookupValid) {
        m_lookup.clear();
        m_lookup.reserve(m_values.size() + m_defaults.size());
        for (auto it = m_defaults.constBegin(); it != m_defaults.constEnd(); ++it)
            m_lookup.insert(it.key(), it.value());
        for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it)
            m_lookup.insert(it.key(), it.value());
        m_lookupValid = true;
    }
    return m_lookup.value(key, QJsonValue(QJsonValue::Undefined));
}

namespace {

// The number a value stands for, when it stands for one: a number, or text
// that reads as one.
std::optional<double> numberOf(const QJsonValue &v)
{
    if (v.isDouble())
        return v.toDouble();
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        // Text past the range of a double reads as infinite, not as absent.
        if (ok || std::isinf(d))
            return d;
    }
    return std::nullopt;
}

// Whether a number is one a typed read can give: finite, and for an
// integer, within the range of one (2^63 itself is not).
bool isReadable(double d, bool asInteger)
{
    constexpr double twoToThe63 = 9223372036854775808.0;
    return std::isfinite(d) && (!asInteger || (std::trunc(d) >= -twoToThe63 && std::trunc(d) < twoToThe63));
}

bool boolOf(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double:
        return v.toDouble() != 0.0;
    case QJsonValue::String: {
        const QString text = v.toString().trimmed();
        bool numeric = false;
        const double number = text.toDouble(&numeric);
        return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 || (numeric && std::trunc(number) != 0);
    }
    default:
        return false;
    }
}

qint64 integerOf(const QJsonValue &v)
{
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    // An integer the file spelled as one keeps all its digits.
    constexpr qint64 notAnInteger = std::numeric_limits<qint64>::min();
    if (const qint64 exact = v.toInteger(notAnInteger); v.isDouble() && exact != notAnInteger)
        return exact;
    const std::optional<double> number = numberOf(v);
    return number && isReadable(*number, true) ? qint64(std::trunc(*number)) : 0;
}

double doubleOf(const QJsonValue &v)
{
    if (v.isBool())
        return v.toBool() ? 1.0 : 0.0;
    const std::optional<double> number = numberOf(v);
    return number && std::isfinite(*number) ? *number : 0.0;
}

} // namespace

// A stored number that no typed read can give (infinite, not a number, or
// for an integer past its range) reads as the key's registered default.
bool Preferences::boolValue(const QString &key) const
{
    const QJsonValue v = value(key);
    if (const auto number = numberOf(v); number && !isReadable(*number, false))
        return boolOf(m_defaults.value(key));
    return boolOf(v);
}

qint64 Preferences::integerValue(const QString &key) const
{
    const QJsonValue v = value(key);
    constexpr qint64 notAnInteger = std::numeric_limits<qint64>::min();
    const bool exact = v.isDouble() && v.toInteger(notAnInteger) != notAnInteger;
    if (const auto number = numberOf(v); !exact && number && !isReadable(*number, true))
        return integerOf(m_defaults.value(key));
    return integerOf(v);
}

double Preferences::doubleValue(const QString &key) const
{
    const QJsonValue v = value(key);
    if (const auto number = numberOf(v); number && !isReadable(*number, false))
        return doubleOf(m_defaults.value(key));
    return doubleOf(v);
}

std::optional<QString> Preferences::stringValue(const QString &key) const
{
    const QJsonValue v = value(key);
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    return std::nullopt;
}

std::optional<QJsonArray> Preferences::arrayValue(const QString &key) const
{
    const QJsonValue v = value(key);
    if (v.isArray())
        return v.toArray();
    return std::nullopt;
}

std::optional<QJsonObject> Preferences::objectValue(const QString &key) const
{
    const QJsonValue v = value(key);
    if (v.isObject())
        return v.toObject();
    return std::nullopt;
}

std::optional<QDateTime> Preferences::dateValue(const QString &key) const
{
    const QJsonValue v = value(key);
    if (!v.isString())
        return std::nullopt;
    QDateTime date = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

void Preferences::setDate(const QString &key, const QDateTime &value)
{
    setValue(key, value.toUTC().toString(Qt::ISODateWithMs));
}

void Preferences::setValue(const QString &key, const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull()) {
        remove(key);
        return;
    }
    const auto existing = m_values.constFind(key);
    if (existing != m_values.constEnd() && *existing == value)
        return;
    m_values.insert(key, value);
    if (m_lookupValid)
        m_lookup.insert(key, value);
    ++m_revision;
    persist();
    announce({key});
}

void Preferences::remove(const QString &key)
{
    if (!m_values.contains(key))
        return;
    m_values.remove(key);
    if (m_lookupValid) {
        const auto registered = m_defaults.constFind(key);
        if (registered != m_defaults.constEnd())
            m_lookup.insert(key, *registered);
        else
            m_lookup.remove(key);
    }
    ++m_revision;
    persist();
    announce({key});
}

void Preferences::registerDefaults(const QJsonObject &defaults)
{
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it)
        m_defaults.insert(it.key(), it.value());
    m_lookupValid = false;
    ++m_revision;
}

std::optional<QJsonObject> Preferences::persistentDomain(const QString &domain) const
{
    if (domain == m_domain)
        return m_store->load(m_domain).has_value() || !m_values.isEmpty() ? std::optional(m_values) : std::nullopt;
    return m_store->load(domain);
}

void Preferences::setPersistentDomain(const QJsonObject &values, const QString &domain)
{
    if (domain != m_domain) {
        if (!m_store->save(domain, values))
            TESSALINE_LOG_ERROR(lcPreferences, "could not write the preferences of %1", domain);
        return;
    }
    QSet<QString> keys;
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it)
        if (values.value(it.key()) != it.value())
            keys.insert(it.key());
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        if (m_values.value(it.key()) != it.value())
            keys.insert(it.key());
    m_values = values;
    m_lookupValid = false;
    ++m_revision;
    persist();
    QStringList sorted(keys.begin(), keys.end());
    sorted.sort();
    announce(sorted);
}

void Preferences::persist()
{
    if (const auto saved = m_store->save(m_domain, m_values);
        !saved && saved.error() == PreferencesStoreError::writeFailed)
        TESSALINE_LOG_ERROR(lcPreferences, "could not write the preferences of %1", m_domain);
}

void Preferences::announce(const QStringList &keys)
{
    // Delivered from the event loop, after the write has completed, as the
    // user-defaults change notification is.
    for (const QString &key : keys)
        QMetaObject::invokeMethod(this, [this, key] { Q_EMIT changed(key); }, Qt::QueuedConnection);
}

} // namespace Tessaline
