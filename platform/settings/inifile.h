#pragma once

// Windows-style INI files: case-insensitive sections and keys, no escaping, comments and
// the order of lines kept when the file is rewritten.
//
// Rules: a section starts at a line "[Name]" (blanks around the name ignored; "[General]"
// is an ordinary section). A key line is "key=value": the key is the text before the first
// "=", the value everything after it, both trimmed of blanks; "=" and ";" inside the value
// are kept as they are. Lines beginning with ";" or "#" are comments; other lines are kept
// and ignored. When a section or key occurs twice, the first occurrence counts. Changes stay
// in memory until UpdateFile(). Files are read as UTF-8 (Latin-1 when they are not valid
// UTF-8) and written back in the same encoding and line-end style.
//
// A file may be read over a file of defaults (the installation's settings beside the
// program): a key this file lacks is read from the defaults, which are never written.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

namespace settings {

class IniFile
{
public:
    // Loads the file when it exists; a missing file is an empty INI file.
    explicit IniFile(const QString &fileName);
    // The same, read over defaultsFileName (empty or missing: no defaults). Sections and keys
    // of both are seen; where both have a key, this file's value counts.
    IniFile(const QString &fileName, const QString &defaultsFileName);

    QString fileName() const { return m_fileName; }
    QString defaultsFileName() const { return m_defaults ? m_defaults->fileName() : QString(); }

    // A file of the user's settings: a failed UpdateFile is also reported to
    // settings::ReportWriteFailure (said to the user once per run) before it throws.
    void SetReportWriteFailures(bool on) { m_reportFailures = on; }

    QString ReadString(const QString &section, const QString &key,
                       const QString &defaultValue = QString()) const;
    // Decimal, or hexadecimal after "$" or "0x"; the default for anything else.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    // An integer other than 0 is true; the default when the value is no integer.
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    // Key names of a section in file order.
    QStringList ReadSection(const QString &section) const;
    // Section names in file order.
    QStringList ReadSections() const;
    // Key and value pairs of a section in file order.
    QList<QPair<QString, QString>> ReadSectionValues(const QString &section) const;

    // Removes the section's header and every line up to the next section.
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &key);

    // Writes the file (atomically) when something changed. Throws std::runtime_error with
    // the file-system error.
    void UpdateFile();
    bool isModified() const { return m_modified; }

    // The file's text as it would be written.
    QString text() const;

private:
    enum class Kind
    {
        Other,
        Section,
        Key
    };
    struct Line
    {
        QString text;
        Kind kind = Kind::Other;
        QString name;  // section name or key, trimmed
        QString value; // key lines: the value, trimmed
    };

    static Line parse(const QString &text);
    // Index of the first header of the section, -1 when none.
    qsizetype sectionIndex(const QString &section) const;
    // One past the last line of the section that starts at index.
    qsizetype sectionEnd(qsizetype headerIndex) const;
    qsizetype keyIndex(const QString &section, const QString &key) const;

    QString m_fileName;
    QList<Line> m_lines;
    QString m_lineEnd = QStringLiteral("\n");
    bool m_latin1 = false;
    bool m_bom = false;
    bool m_modified = false;
    bool m_reportFailures = false;
    std::shared_ptr<const IniFile> m_defaults;
};

} // namespace settings
