/*
 * Maps registry-style key paths onto QSettings groups. resolveKey walks the path level by level
 * and matches existing groups without regard to case; resolveValue does the same for value names.
 * Readers give up with the default as soon as a level or value is missing, so they never create
 * groups. Writers reuse the stored spelling, so an existing "Main" is not duplicated as "main".
 * GroupScope keeps every beginGroup paired with an endGroup. sync and the destructor report an
 * AccessError through ReportWriteFailure, with a reason found by probing the folder.
 */
#include "platform/settings/registry.h"

#include "platform/settings/writefailure.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace settings {
namespace {

// QSettings tells only that its file could not be written (it keeps the file as it was); the
// system's reason is what a byte written beside the file meets. The probe goes again at once.
QString writeFailureReason(const QString &fileName)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    // A missing folder means QSettings could not create it, so there is nothing to probe inside
    // it.
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("the folder cannot be created");
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write-probe-XXXXXX")));
    // The probe succeeds only when the folder takes new data right now, so the fault lies with the
    // settings file itself; QTemporaryFile removes the probe when it goes out of scope.
    if (probe.open() && probe.write("x", 1) == 1 && probe.flush())
        return QStringLiteral("the file cannot be written");
    // The probe's own error string carries the system's reason for the failed open, write or
    // flush.
    return probe.errorString();
}

const QString kOrganisation = QStringLiteral("Mossbridge");
const QString kDefaultName = QStringLiteral("Default");

QStringList levels(const QString &keyPath)
{
    QString p = keyPath;
    // Both separators count, and SkipEmptyParts drops empty levels: "Windows\\\\Main\\" gives
    // ["Windows", "Main"], and "" or "\\" gives no levels at all.
    p.replace(u'\\', u'/');
    return p.split(u'/', Qt::SkipEmptyParts);
}

QString storedName(const QString &name)
{
    // valueNames maps kDefaultName back to "", so a value actually stored under that name is also
    // listed as "".
    return name.isEmpty() ? kDefaultName : name;
}

// Enters a group for the lifetime of the object.
class GroupScope
{
public:
    // An empty group means the current group itself: beginGroup is skipped, and m_entered makes
    // the destructor skip endGroup too.
    GroupScope(QSettings &s, const QString &group) : m_s(s), m_entered(!group.isEmpty())
    {
        if (m_entered)
            m_s.beginGroup(group);
    }
    ~GroupScope()
    {
        if (m_entered)
            m_s.endGroup();
    }

private:
    QSettings &m_s;
    bool m_entered;
};

} // namespace

Registry::Registry(const QString &programName)
    : Registry(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                           kOrganisation, programName),
               QStringLiteral("Software\\Mossbridge\\") + programName)
{
    // Keys of the family-wide file must not show through as the program's own.
    m_settings->setFallbacksEnabled(false);
}

Registry Registry::Family()
{
    // Only the organisation is given, so this QSettings uses the organisation's own file rather
    // than a program's.
    return Registry(
        std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, kOrganisation),
        QStringLiteral("Software\\Mossbridge"));
}

Registry::Registry(std::unique_ptr<QSettings> settings, QString root)
    : m_settings(std::move(settings)), m_root(std::move(root))
{}

Registry::Registry(Registry &&) noexcept = default;
Registry &Registry::operator=(Registry &&) noexcept = default;
// A moved-from Registry holds a null m_settings and must not sync.
Registry::~Registry()
{
    // What is still pending is written now, and a failure is told like that of sync().
    if (m_settings)
        sync();
}

QString Registry::rootPath() const
{
    return m_root;
}

QString Registry::location() const
{
    return QDir::toNativeSeparators(m_settings->fileName());
}

// With "Window/Main" stored, "window\\main\\extra" resolves to "Window/Main/extra" with found
// false; "WINDOW\\MAIN" resolves to "Window/Main" with found true.
QString Registry::resolveKey(const QString &keyPath, bool *found) const
{
    QSettings &s = *m_settings;
    QStringList resolved;
    bool all = true;
    const QStringList parts = levels(keyPath);
    for (const QString &part : parts) {
        if (all) {
            // The scope ends with each iteration, so every lookup enters the prefix resolved so
            // far from the same starting group.
            GroupScope scope(s, resolved.join(u'/'));
            const QStringList children = s.childGroups();
            const auto it = std::find_if(children.cbegin(), children.cend(), [&](const QString &c) {
                return c.compare(part, Qt::CaseInsensitive) == 0;
            });
            if (it != children.cend()) {
                resolved << *it;
                continue;
            }
            // Once a level is missing, no deeper level can exist, so the remaining parts are
            // appended as given without further lookups.
            all = false;
        }
        resolved << part;
    }
    if (found)
        *found = all;
    return resolved.join(u'/');
}

QString Registry::resolveValue(const QString &resolvedKey, const QString &name, bool *found) const
{
    QSettings &s = *m_settings;
    GroupScope scope(s, resolvedKey);
    const QString wanted = storedName(name);
    const QStringList keys = s.childKeys();
    const auto it = std::find_if(keys.cbegin(), keys.cend(), [&](const QString &k) {
        return k.compare(wanted, Qt::CaseInsensitive) == 0;
    });
    *found = it != keys.cend();
    // When nothing matches, the stored form of the name is returned, so a write creates "Default"
    // for an empty name.
    return *found ? *it : wanted;
}

QVariant Registry::readValue(const QString &keyPath, const QString &name,
                             const QVariant &defaultValue) const
{
    bool keyFound = false;
    const QString key = resolveKey(keyPath, &keyFound);
    if (!keyFound)
        return defaultValue;
    bool valueFound = false;
    const QString value = resolveValue(key, name, &valueFound);
    if (!valueFound)
        return defaultValue;
    GroupScope scope(*m_settings, key);
    return m_settings->value(value, defaultValue);
}

QString Registry::readString(const QString &keyPath, const QString &name,
                             const QString &defaultValue) const
{
    return readValue(keyPath, name, defaultValue).toString();
}

int Registry::readInteger(const QString &keyPath, const QString &name, int defaultValue) const
{
    bool ok = false;
    // toInt fails both for a missing value (an invalid QVariant) and for text that is no integer;
    // either way the caller's default is returned.
    const int v = readValue(keyPath, name).toInt(&ok);
    return ok ? v : defaultValue;
}

void Registry::writeValue(const QString &keyPath, const QString &name, const QVariant &value)
{
    // found is not needed here: missing levels are created by setValue with the spelling given,
    // existing ones keep their stored spelling.
    const QString key = resolveKey(keyPath);
    bool found = false;
    const QString valueName = resolveValue(key, name, &found);
    GroupScope scope(*m_settings, key);
    // A case-matched name makes "width" overwrite a stored "Width" instead of adding a second
    // value.
    m_settings->setValue(valueName, value);
}

bool Registry::keyExists(const QString &keyPath) const
{
    bool found = false;
    resolveKey(keyPath, &found);
    return found;
}

bool Registry::valueExists(const QString &keyPath, const QString &name) const
{
    bool keyFound = false;
    const QString key = resolveKey(keyPath, &keyFound);
    if (!keyFound)
        return false;
    bool found = false;
    resolveValue(key, name, &found);
    return found;
}

QStringList Registry::subKeys(const QString &keyPath) const
{
    bool found = false;
    const QString key = resolveKey(keyPath, &found);
    if (!found)
        return {};
    GroupScope scope(*m_settings, key);
    // Names come back in their stored spelling, not the caller's.
    return m_settings->childGroups();
}

QStringList Registry::valueNames(const QString &keyPath) const
{
    bool found = false;
    const QString key = resolveKey(keyPath, &found);
    if (!found)
        return {};
    GroupScope scope(*m_settings, key);
    QStringList names = m_settings->childKeys();
    for (QString &n : names)
        if (n == kDefaultName)
            n.clear();
    return names;
}

void Registry::deleteValue(const QString &keyPath, const QString &name)
{
    bool keyFound = false;
    const QString key = resolveKey(keyPath, &keyFound);
    if (!keyFound)
        return;
    bool found = false;
    const QString valueName = resolveValue(key, name, &found);
    if (!found)
        return;
    GroupScope scope(*m_settings, key);
    m_settings->remove(valueName);
}

void Registry::deleteKey(const QString &keyPath)
{
    bool found = false;
    const QString key = resolveKey(keyPath, &found);
    // An empty key comes from a path with no levels; QSettings::remove("") would clear every key
    // in the current group.
    if (!found || key.isEmpty())
        return;
    m_settings->remove(key);
}

void Registry::sync()
{
    m_settings->sync();
    // AccessError after sync means the storage could not be written.
    if (m_settings->status() == QSettings::AccessError)
        ReportWriteFailure(m_settings->fileName(), writeFailureReason(m_settings->fileName()));
}

} // namespace settings
