#pragma once

#include "Tessaline/Core/PreferencesStore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QHash>
#include <QObject>

#include <memory>
#include <optional>

namespace Tessaline {

// The application's user defaults: the persistent values of one domain (the
// running application's identifier) in front of the registered defaults.
//
// - Keys are taken verbatim ("Tessaline.proactive.quietStart", also keys that
//   hold an e-mail address or a "/").
// - Values keep their JSON type across runs: a stored false stays a boolean.
//   Lists and records are JSON values; enumerations are stored by case name.
// - Registered defaults live in memory only and are never written; contains()
//   looks at stored values only.
// - A number reads as an integer or as a double alike.
// - changed(key) is delivered from the event loop after the write, once per
//   changed key.
//
// Main thread only.
class Preferences : public QObject
{
    Q_OBJECT
public:
    Preferences(std::shared_ptr<PreferencesStore> store, QString domain, QObject *parent = nullptr);
    ~Preferences() override;

    [[nodiscard]] const QString &domain() const { return m_domain; }

    // The stored value, else the registered default, else an undefined value.
    [[nodiscard]] QJsonValue value(const QString &key) const;
    [[nodiscard]] bool contains(const QString &key) const { return m_values.contains(key); }
    // Grows with every change of a stored value or a registered default, so
    // a reader can keep what it decoded until the next change.
    [[nodiscard]] quint64 revision() const { return m_revision; }

    // Typed reads follow the user-defaults rules: a missing or unconvertible
    // value reads as false, 0, 0.0 or nothing.
    [[nodiscard]] bool boolValue(const QString &key) const;
    [[nodiscard]] qint64 integerValue(const QString &key) const;
    [[nodiscard]] double doubleValue(const QString &key) const;
    [[nodiscard]] std::optional<QString> stringValue(const QString &key) const;
    [[nodiscard]] std::optional<QJsonArray> arrayValue(const QString &key) const;
    [[nodiscard]] std::optional<QJsonObject> objectValue(const QString &key) const;
    // Dates are stored as ISO-8601 text in UTC with "Z".
    [[nodiscard]] std::optional<QDateTime> dateValue(const QString &key) const;

    // Stores `value`; a null or undefined value removes the key.
    void setValue(const QString &key, const QJsonValue &value);
    void setBool(const QString &key, bool value) { setValue(key, value); }
    void setInteger(const QString &key, qint64 value) { setValue(key, value); }
    void setDouble(const QString &key, double value) { setValue(key, value); }
    void setString(const QString &key, const QString &value) { setValue(key, value); }
    void setDate(const QString &key, const QDateTime &value);
    void remove(const QString &key);

    // Adds to the registered defaults (a later registration of a key wins).
    void registerDefaults(const QJsonObject &defaults);
    [[nodiscard]] const QJsonObject &registeredDefaults() const { return m_defaults; }
    // The stored values of this domain.
    [[nodiscard]] const QJsonObject &storedValues() const { return m_values; }

    // Whole persistent domains, this one or another (for carrying preferences
    // over from a former identifier). Nothing when the domain does not exist.
    [[nodiscard]] std::optional<QJsonObject> persistentDomain(const QString &domain) const;
    void setPersistentDomain(const QJsonObject &values, const QString &domain);

Q_SIGNALS:
    void changed(const QString &key);

private:
    void persist();
    void announce(const QStringList &keys);

    std::shared_ptr<PreferencesStore> m_store;
    QString m_domain;
    QJsonObject m_values;
    QJsonObject m_defaults;
    // Stored values over registered defaults, for reads: a QJsonObject looks a
    // key up by comparing its encoded keys, which the engines' once-a-second
    // reads of a dozen keys felt. Kept in step with single writes; rebuilt
    // after defaults are registered or the whole domain is replaced.
    mutable QHash<QString, QJsonValue> m_lookup;
    mutable bool m_lookupValid = false;
    quint64 m_revision = 0;
};

} // namespace Tessaline
