/*
 * Turns a full printer-location key into a path relative to the program's registry root when the
 * object is constructed. An empty relative path marks the location as not valid. Reads on an
 * invalid location or an empty usage return their defaults. read() builds a TPrinterUsageSettings
 * whose fields start at the struct's defaults and are overwritten only by values that convert.
 * Writes throw on an invalid location or an empty usage, and store every value as text. sync()
 * flushes writes to the registry. Printer page properties are stored separately, under a key
 * derived from the printer's name.
 */
#include "output/printerlocation.h"

#include "frame/ucl/profile.h"

#include <stdexcept>

namespace {

// "Software\Mossbridge\<program>\Printers\X" below the root "Software\Mossbridge\<program>"
// is "Printers\X"; a key outside the root gives the empty text.
QString relativeTo(const QString &root, const QString &key)
{
    QString k = key;
    // Slashes become backslashes and the prefix test ignores case. For example, with root "A\B",
    // the key "a/b/Printers/X" gives "Printers\X". A key equal to the root itself gives empty
    // text, because the prefix includes the trailing backslash.
    k.replace(u'/', u'\\');
    const QString prefix = root + u'\\';
    if (!k.startsWith(prefix, Qt::CaseInsensitive))
        return {};
    return k.mid(prefix.size());
}

} // namespace

TPrinterLocation::TPrinterLocation(const QString &printerKey)
    : m_printerKey(printerKey), m_registry(ucl::ProgramRegistry())
{
    m_relativeKey = relativeTo(m_registry.rootPath(), printerKey);
}

QString TPrinterLocation::KeyOfLocation(const QString &location)
{
    return ucl::RegistryRoot() + QStringLiteral("\\Printers\\") + location;
}

QString TPrinterLocation::sectionKey(const QString &usage) const
{
    return m_relativeKey + u'\\' + usage;
}

bool TPrinterLocation::exists() const
{
    // keyExists is called only after isValid, so no key is looked up for an invalid location.
    return isValid() && m_registry.keyExists(m_relativeKey);
}

bool TPrinterLocation::hasSection(const QString &usage) const
{
    return isValid() && !usage.isEmpty() && m_registry.keyExists(sectionKey(usage));
}

QString TPrinterLocation::readString(const QString &usage, const QString &name,
                                     const QString &defaultValue) const
{
    if (!isValid() || usage.isEmpty())
        return defaultValue;
    return m_registry.readString(sectionKey(usage), name, defaultValue);
}

int TPrinterLocation::readInteger(const QString &usage, const QString &name, int defaultValue) const
{
    bool ok = false;
    // A missing value reads as empty text, fails toInt and returns the default. Text such as " 3 "
    // gives 3, and "abc" gives the default.
    const int value = readString(usage, name).trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}

bool TPrinterLocation::readFlag(const QString &usage, const QString &name, bool defaultValue) const
{
    // Any nonzero number reads as true, including "2". Text that is not a number gives the
    // default.
    return readInteger(usage, name, defaultValue ? 1 : 0) != 0;
}

TPrinterUsageSettings TPrinterLocation::read(const QString &usage) const
{
    TPrinterUsageSettings s;
    s.PrinterName = readString(usage, QStringLiteral("PrinterName"));
    s.TrayName = readString(usage, QStringLiteral("TrayName"));
    s.TrayCode = readInteger(usage, QStringLiteral("TrayCode"), s.TrayCode);
    s.TraySelect = readFlag(usage, QStringLiteral("TraySelect"), s.TraySelect);
    s.Required = readFlag(usage, QStringLiteral("Required"), s.Required);
    s.Enabled = readFlag(usage, QStringLiteral("Enabled"), s.Enabled);
    s.Copies = readInteger(usage, QStringLiteral("Copies"), s.Copies);
    return s;
}

void TPrinterLocation::checkWritable() const
{
    if (!isValid()) {
        throw std::logic_error("printer settings written without a location key (" +
                               m_printerKey.toStdString() + ")");
    }
}

void TPrinterLocation::writeString(const QString &usage, const QString &name, const QString &value)
{
    checkWritable();
    // The validity check runs first, so an invalid location is reported before an empty usage.
    if (usage.isEmpty())
        throw std::logic_error("printer settings written without a usage name");
    m_registry.writeValue(sectionKey(usage), name, value);
}

void TPrinterLocation::writeInteger(const QString &usage, const QString &name, int value)
{
    writeString(usage, name, QString::number(value));
}

void TPrinterLocation::writeFlag(const QString &usage, const QString &name, bool value)
{
    writeString(usage, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TPrinterLocation::sync()
{
    m_registry.sync();
}

namespace {

QString propertiesKey(const QString &printer)
{
    QString name = printer;
    // Backslashes and slashes would otherwise create subkeys. For example, "\\host\laser" becomes
    // "__host_laser".
    name.replace(u'\\', u'_').replace(u'/', u'_');
    return QStringLiteral("PrinterProperties\\") + name;
}

} // namespace

TPrinterProperties ReadPrinterProperties(const QString &printer)
{
    const settings::Registry registry = ucl::ProgramRegistry();
    TPrinterProperties properties;
    properties.PaperSize = registry.readString(propertiesKey(printer), QStringLiteral("PaperSize"));
    // Any nonzero stored value means landscape. A missing value means portrait.
    properties.Landscape =
        registry.readInteger(propertiesKey(printer), QStringLiteral("Landscape"), 0) != 0;
    return properties;
}

void WritePrinterProperties(const QString &printer, const TPrinterProperties &properties)
{
    settings::Registry registry = ucl::ProgramRegistry();
    registry.writeValue(propertiesKey(printer), QStringLiteral("PaperSize"), properties.PaperSize);
    registry.writeValue(propertiesKey(printer), QStringLiteral("Landscape"),
                        properties.Landscape ? QStringLiteral("1") : QStringLiteral("0"));
    // The write is flushed at once, not left for a later sync.
    registry.sync();
}
