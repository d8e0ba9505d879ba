#pragma once

// The printer-usage settings of one location: the registry key <root>"Printers\<location>"
// with one section per usage.

#include "platform/settings/registry.h"

#include <QString>

// The value names of a usage's section.
namespace usagekey {
inline const QString kPrinterName = QStringLiteral("PrinterName");
inline const QString kTrayName = QStringLiteral("TrayName");
inline const QString kTrayCode = QStringLiteral("TrayCode");
inline const QString kTraySelect = QStringLiteral("TraySelect");
inline const QString kRequired = QStringLiteral("Required");
inline const QString kEnabled = QStringLiteral("Enabled");
inline const QString kCopies = QStringLiteral("Copies");
} // namespace usagekey

// The values of one usage's section, with the defaults the printer selection uses for
// values that are missing or do not convert.
struct TPrinterUsageSettings
{
    QString PrinterName;
    QString TrayName;
    int TrayCode = 15;
    bool TraySelect = true;
    bool Required = true;
    bool Enabled = true;
    int Copies = 1;
};

class TPrinterLocation
{
public:
    // printerKey: the full key, "Software\Mossbridge\<program>\Printers\<location>", as
    // TqvUser::PrinterKey holds it. An empty key or one outside the program's registry
    // root names no location: every read gives its default and writes are refused.
    explicit TPrinterLocation(const QString &printerKey);

    // The key of a location of this workstation.
    static QString KeyOfLocation(const QString &location);

    const QString &printerKey() const { return m_printerKey; }
    bool isValid() const { return !m_relativeKey.isEmpty(); }

    // Reading never creates keys.
    bool exists() const;
    bool hasSection(const QString &usage) const;
    // Every value is a string; integers read back their decimal text.
    QString readString(const QString &usage, const QString &name,
                       const QString &defaultValue = QString()) const;
    int readInteger(const QString &usage, const QString &name, int defaultValue) const;
    bool readFlag(const QString &usage, const QString &name, bool defaultValue) const;
    TPrinterUsageSettings read(const QString &usage) const;

    // Throws std::logic_error for a location that is not valid.
    void writeString(const QString &usage, const QString &name, const QString &value);
    void writeInteger(const QString &usage, const QString &name, int value);
    void writeFlag(const QString &usage, const QString &name, bool value);
    void sync();

private:
    QString sectionKey(const QString &usage) const;
    void checkWritable() const;

    QString m_printerKey;
    QString m_relativeKey; // below the program's registry root
    settings::Registry m_registry;
};

// The page choices made in a printer's properties, kept for that printer under
// <root>"PrinterProperties\<printer>": the paper ("PaperSize", a page size key such as
// "Letter") and the orientation ("Landscape", "0" or "1"). Every print to the printer then
// asks the print system for that paper.
struct TPrinterProperties
{
    QString PaperSize; // empty: the printer's own default
    bool Landscape = false;
};
TPrinterProperties ReadPrinterProperties(const QString &printer);
void WritePrinterProperties(const QString &printer, const TPrinterProperties &properties);
