/*
 * Keeps an INI file as a list of parsed lines that still hold their original text. Writes
 * therefore edit single lines, while unchanged lines, comments and blank lines go back out exactly
 * as read. The constructor records a BOM, a Latin-1 fallback and CR LF line ends. Lookups scan the
 * lines by case-insensitive name. A defaults file, when one is given, answers reads that the
 * file's own lines cannot, but writes change only the own lines. UpdateFile writes text() back in
 * the recorded encoding and line end.
 */
#include "platform/settings/inifile.h"

#include "platform/files/wholefile.h"
#include "platform/settings/writefailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <stdexcept>

namespace settings {
namespace {

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

IniFile::IniFile(const QString &fileName) : m_fileName(fileName)
{
    QFile file(fileName);
    // A missing file gives an empty list with nothing modified; UpdateFile still creates the file,
    // because it does not exist.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot open file \"%1\": %2")
                                     .arg(fileName, file.errorString())
                                     .toStdString());
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        m_bom = true;
        bytes.remove(0, 3);
    }
    // Any invalid UTF-8 makes the whole file be read as Latin-1, which accepts every byte.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString content = utf8.decode(bytes);
    if (utf8.hasError()) {
        m_latin1 = true;
        content = QString::fromLatin1(bytes);
    }
    // A single CR LF anywhere makes every line be written back with CR LF.
    if (content.contains(QStringLiteral("\r\n")))
        m_lineEnd = QStringLiteral("\r\n");
    // A lone CR stays inside the text of its line.
    content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList texts = content.split(u'\n');
    // Only the empty piece after the final line end is removed, so "a=1\n" is one line and text()
    // writes it back unchanged.
    if (!texts.isEmpty() && texts.last().isEmpty())
        texts.removeLast(); // the final line end
    for (const QString &t : std::as_const(texts))
        m_lines.append(parse(t));
}

IniFile::IniFile(const QString &fileName, const QString &defaultsFileName) : IniFile(fileName)
{
    // Comparing canonical paths keeps a file from serving as its own defaults.
    if (!defaultsFileName.isEmpty() && QFile::exists(defaultsFileName) &&
        QFileInfo(defaultsFileName).canonicalFilePath() != QFileInfo(fileName).canonicalFilePath())
        try {
            m_defaults = std::make_shared<const IniFile>(defaultsFileName);
        } catch (const std::runtime_error &e) {
            // Unreadable defaults are no defaults; the user's own settings still count.
            qWarning("settings defaults not read: %s", e.what());
        }
}

// Blank lines, comments and text without a usable "=" or "]" keep the kind that a default Line
// has, and are written back untouched.
IniFile::Line IniFile::parse(const QString &text)
{
    Line line;
    line.text = text;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
        return line;
    if (trimmed.startsWith(u'[')) {
        const qsizetype close = trimmed.indexOf(u']');
        // "[" at the start without a following "]" stays a plain line, while "[]" is a section
        // with an empty name.
        if (close > 0) {
            line.kind = Kind::Section;
            line.name = trimmed.mid(1, close - 1).trimmed();
        }
        return line;
    }
    // The split is at the first "=", so values may contain "=": "path = a=b" has the key "path"
    // and the value "a=b".
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0)
        return line;
    const QString key = text.left(eq).trimmed();
    if (key.isEmpty())
        return line;
    line.kind = Kind::Key;
    line.name = key;
    line.value = text.mid(eq + 1).trimmed();
    return line;
}

// The first matching header wins, so keys under a later header of the same name are never found.
qsizetype IniFile::sectionIndex(const QString &section) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Kind::Section && sameName(m_lines[i].name, section.trimmed()))
            return i;
    return -1;
}

// A section runs up to the next header or the end of the file, so it includes the blank lines and
// comments that trail it.
qsizetype IniFile::sectionEnd(qsizetype headerIndex) const
{
    qsizetype i = headerIndex + 1;
    while (i < m_lines.size() && m_lines[i].kind != Kind::Section)
        ++i;
    return i;
}

qsizetype IniFile::keyIndex(const QString &section, const QString &key) const
{
    const qsizetype header = sectionIndex(section);
    if (header < 0)
        return -1;
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i)
        if (m_lines[i].kind == Kind::Key && sameName(m_lines[i].name, key.trimmed()))
            return i;
    return -1;
}

QString IniFile::ReadString(const QString &section, const QString &key,
                            const QString &defaultValue) const
{
    const qsizetype i = keyIndex(section, key);
    if (i >= 0)
        return m_lines[i].value;
    return m_defaults ? m_defaults->ReadString(section, key, defaultValue) : defaultValue;
}

int IniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    // "$1F" and "0x1f" both read as 31 and "12" as 12. An empty or unparseable text gives
    // defaultValue.
    const QString text = ReadString(section, key).trimmed();
    bool ok = false;
    int v = 0;
    if (text.startsWith(u'$'))
        v = text.mid(1).toInt(&ok, 16);
    else if (text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        v = text.mid(2).toInt(&ok, 16);
    else
        v = text.toInt(&ok, 10);
    return ok ? v : defaultValue;
}

bool IniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    // Any non-zero integer is true; a text such as "yes" is not an integer and gives the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    // A key or section name that the file cannot hold back would be read as another line
    // kind (a section header, a comment, a key cut at its "="), losing or moving settings.
    const QString k = key.trimmed();
    const QString sec = section.trimmed();
    const auto hasBreak = [](const QString &t) { return t.contains(u'\r') || t.contains(u'\n'); };
    if (k.isEmpty() || k.contains(u'=') || hasBreak(k) || k.startsWith(u'[') || k.startsWith(u';') ||
        k.startsWith(u'#'))
        throw std::invalid_argument(
            QStringLiteral("\"%1\" cannot be a key of an INI file").arg(key).toStdString());
    if (sec.isEmpty() || sec.contains(u']') || hasBreak(sec))
        throw std::invalid_argument(
            QStringLiteral("\"%1\" cannot be a section of an INI file").arg(section).toStdString());
    // Values are single lines; a line break would start a new line of the file.
    QString clean = value;
    clean.replace(u'\r', u' ').replace(u'\n', u' ');
    const qsizetype i = keyIndex(section, k);
    if (i >= 0) {
        Line &line = m_lines[i];
        // Only the part after "=" and its leading blanks is replaced, so the key's spelling and
        // spacing survive: "Name = old" becomes "Name = new".
        const qsizetype eq = line.text.indexOf(u'=');
        qsizetype valueStart = eq + 1;
        while (valueStart < line.text.size() && line.text.at(valueStart).isSpace())
            ++valueStart;
        const QString newText = line.text.left(valueStart) + clean;
        // Writing an unchanged value leaves the file unmodified.
        if (newText != line.text) {
            // Parsing again refreshes the cached name and value.
            line = parse(newText);
            m_modified = true;
        }
        return;
    }
    const qsizetype header = sectionIndex(section);
    if (header < 0) {
        // A new section is separated from a non-blank last line by one empty line.
        if (!m_lines.isEmpty() && !m_lines.last().text.trimmed().isEmpty())
            m_lines.append(parse(QString()));
        m_lines.append(parse(u'[' + section.trimmed() + u']'));
        m_lines.append(parse(k + u'=' + clean));
    } else {
        // After the last key of the section, so trailing blank lines stay between sections.
        const qsizetype end = sectionEnd(header);
        // In a section without keys, the new key goes directly below the header.
        qsizetype at = header + 1;
        for (qsizetype j = header + 1; j < end; ++j)
            if (m_lines[j].kind == Kind::Key)
                at = j + 1;
        m_lines.insert(at, parse(k + u'=' + clean));
    }
    m_modified = true;
}

void IniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::SectionExists(const QString &section) const
{
    return sectionIndex(section) >= 0 || (m_defaults && m_defaults->SectionExists(section));
}

bool IniFile::ValueExists(const QString &section, const QString &key) const
{
    return keyIndex(section, key) >= 0 || (m_defaults && m_defaults->ValueExists(section, key));
}

QStringList IniFile::ReadSection(const QString &section) const
{
    QStringList keys;
    for (const auto &kv : ReadSectionValues(section))
        keys << kv.first;
    return keys;
}

QStringList IniFile::ReadSections() const
{
    QStringList names;
    for (const Line &line : m_lines)
        if (line.kind == Kind::Section &&
            std::none_of(names.cbegin(), names.cend(),
                         [&](const QString &n) { return sameName(n, line.name); }))
            names << line.name;
    if (m_defaults)
        for (const QString &name : m_defaults->ReadSections())
            if (std::none_of(names.cbegin(), names.cend(),
                             [&](const QString &n) { return sameName(n, name); }))
                names << name;
    return names;
}

QList<QPair<QString, QString>> IniFile::ReadSectionValues(const QString &section) const
{
    QList<QPair<QString, QString>> values;
    const auto add = [&values](const QString &name, const QString &value) {
        if (std::none_of(values.cbegin(), values.cend(),
                         [&](const auto &kv) { return sameName(kv.first, name); }))
            values.append({name, value});
    };
    if (const qsizetype header = sectionIndex(section); header >= 0) {
        const qsizetype end = sectionEnd(header);
        for (qsizetype i = header + 1; i < end; ++i)
            if (m_lines[i].kind == Kind::Key)
                add(m_lines[i].name, m_lines[i].value);
    }
    if (m_defaults)
        for (const auto &kv : m_defaults->ReadSectionValues(section))
            add(kv.first, kv.second);
    return values;
}

void IniFile::EraseSection(const QString &section)
{
    const qsizetype header = sectionIndex(section);
    if (header < 0)
        return;
    // This removes the header and everything up to the next header, trailing blank lines and
    // comments included; only the first section of that name goes.
    m_lines.remove(header, sectionEnd(header) - header);
    m_modified = true;
}

void IniFile::DeleteKey(const QString &section, const QString &key)
{
    const qsizetype i = keyIndex(section, key);
    if (i < 0)
        return;
    // Only the first matching key in the first matching section is removed.
    m_lines.removeAt(i);
    m_modified = true;
}

QString IniFile::text() const
{
    QString out;
    // Every line, the last one included, is followed by the line end.
    for (const Line &line : m_lines)
        out += line.text + m_lineEnd;
    return out;
}

void IniFile::UpdateFile()
{
    // An unmodified file is written only when it does not exist yet.
    if (!m_modified && QFile::exists(m_fileName))
        return;
    // failed reports the failure when m_reportFailures is set and returns the exception for the
    // caller to throw.
    const auto failed = [this](const QString &reason) {
        if (m_reportFailures)
            ReportWriteFailure(m_fileName, reason);
        return std::runtime_error(
            QStringLiteral("Cannot write file \"%1\": %2").arg(m_fileName, reason).toStdString());
    };
    // A missing folder of the user's settings is made first.
    if (m_reportFailures && !QDir().mkpath(QFileInfo(m_fileName).absolutePath()))
        throw failed(QStringLiteral("the folder cannot be created"));
    const QString content = text();
    // Latin-1 is kept only while every character fits into it; a single one beyond, such as
    // U+20AC, switches the whole file to UTF-8.
    const bool latin1 = m_latin1 && std::all_of(content.cbegin(), content.cend(),
                                                [](QChar c) { return c.unicode() < 256; });
    QByteArray bytes = latin1 ? content.toLatin1() : content.toUtf8();
    // The BOM is added back only when the file had one when read.
    if (m_bom)
        bytes.prepend("\xEF\xBB\xBF");
    // A failed write (a full disk) leaves the old file as it was.
    QString reason;
    if (!files::WriteWholeFile(m_fileName, bytes, &reason))
        throw failed(reason);
    // The flag is cleared only after a successful write, so a failed UpdateFile can be tried
    // again.
    m_modified = false;
}

} // namespace settings
