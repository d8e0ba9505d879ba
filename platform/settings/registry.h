#pragma once

// The per-user registry of the program family over QSettings (native format).
//
// The program's root "Software\Mossbridge\<program file name>\" is QSettings with the
// organisation "Mossbridge" and the application named after the program file; the
// family-wide key "Software\Mossbridge\" is the organisation's own QSettings file. Key paths
// below a root are written with "\" (or "/") between the levels; key and value names are
// matched without regard to case, as in the registry. An empty value name is the key's
// default value (stored as "Default"). Reading never creates keys.

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace settings {

class Registry
{
public:
    // The program's root for the given program file name.
    explicit Registry(const QString &programName);
    // The family-wide key "Software\Mossbridge\".
    static Registry Family();

    Registry(Registry &&) noexcept;
    Registry &operator=(Registry &&) noexcept;
    ~Registry();

    // "Software\Mossbridge\<program>" (no trailing backslash), or "Software\Mossbridge" for
    // the family key.
    QString rootPath() const;
    // Where the values are stored, as a user can find them: the settings file
    // ("~/.config/Mossbridge/<program>.conf") or, on Windows, the registry key.
    QString location() const;

    QVariant readValue(const QString &keyPath, const QString &name,
                       const QVariant &defaultValue = QVariant()) const;
    QString readString(const QString &keyPath, const QString &name,
                       const QString &defaultValue = QString()) const;
    int readInteger(const QString &keyPath, const QString &name, int defaultValue) const;
    void writeValue(const QString &keyPath, const QString &name, const QVariant &value);

    bool keyExists(const QString &keyPath) const;
    bool valueExists(const QString &keyPath, const QString &name) const;
    // Names of the sub-keys of a key; empty for a missing key.
    QStringList subKeys(const QString &keyPath) const;
    // Names of the values of a key (the default value as "").
    QStringList valueNames(const QString &keyPath) const;

    void deleteValue(const QString &keyPath, const QString &name);
    // Deletes the key with all its values and sub-keys; a missing key is left alone.
    void deleteKey(const QString &keyPath);

    // Writes pending changes to storage.
    void sync();

private:
    Registry(std::unique_ptr<QSettings> settings, QString root);

    // The stored spelling of the key path ('/'-separated), as far as the levels exist, then
    // the rest as given. found is set when every level exists.
    QString resolveKey(const QString &keyPath, bool *found = nullptr) const;
    QString resolveValue(const QString &resolvedKey, const QString &name, bool *found) const;

    std::unique_ptr<QSettings> m_settings;
    QString m_root;
};

} // namespace settings
