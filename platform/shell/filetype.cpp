/*
 * Registers a file type with the freedesktop desktop inside the user's data folder: it writes a
 * shared-mime-info package and a hidden .desktop entry, runs the two database tools, and records
 * the entry as the default in mimeapps.list. saveFile reports a failed write through settings and
 * throws, so RegisterFileType stops at the first file it cannot write. A missing or failing tool
 * only adds a warning. Each Exec argument is quoted by QuoteExecArgument and the joined line is
 * then escaped again as a .desktop string value.
 */
#include "platform/shell/filetype.h"

#include "platform/files/wholefile.h"
#include "platform/settings/inifile.h"
#include "platform/settings/writefailure.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamWriter>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcShellFileType, "fendrake.shell.filetype", QtWarningMsg)

namespace shell {
namespace {

// The registration is part of the user's settings: a file that cannot be written is said
// once (settings::ReportWriteFailure) and then thrown.
void saveFile(const QString &name, const QByteArray &bytes)
{
    // mkpath also succeeds when the folder already exists, so only a folder that cannot be made
    // stops here.
    if (!QDir().mkpath(QFileInfo(name).absolutePath())) {
        settings::ReportWriteFailure(name, QStringLiteral("the folder cannot be created"));
        throw std::runtime_error(
            QStringLiteral("Cannot create folder for \"%1\"").arg(name).toStdString());
    }
    QString error;
    if (!files::WriteWholeFile(name, bytes, &error)) {
        settings::ReportWriteFailure(name, error);
        throw std::runtime_error(
            QStringLiteral("Cannot write \"%1\": %2").arg(name, error).toStdString());
    }
}

// String escaping of a .desktop value.
QString escapeDesktopValue(const QString &value)
{
    QString out;
    // Only backslash, newline, tab and carriage return are escaped; a backslash already escaped by
    // QuoteExecArgument is doubled again, so one backslash in an argument becomes four in the
    // file.
    for (const QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

void runTool(const QString &tool, const QStringList &args, QStringList &warnings)
{
    // Looking the tool up first turns a missing tool into a warning instead of a failed start;
    // arguments go as a list, with no shell between.
    const QString path = QStandardPaths::findExecutable(tool);
    if (path.isEmpty()) {
        warnings << QStringLiteral("%1 is not installed").arg(tool);
        return;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(path, args);
    // Waits at most 5 s to start and 30 s to finish; merged channels let the warning carry
    // whatever the tool printed on either, and a tool still running is killed.
    if (!p.waitForStarted(5000) || !p.waitForFinished(30000) ||
        p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        warnings << QStringLiteral("%1 failed: %2")
                        .arg(tool, QString::fromLocal8Bit(p.readAll()).trimmed());
        if (p.state() != QProcess::NotRunning)
            p.kill();
    }
}

} // namespace

QString DefaultApplication(const QString &mimeType)
{
    const QString path = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (path.isEmpty())
        return {};
    QProcess p;
    // The answer is the trimmed standard output only, such as a desktop file name; error output
    // stays on the other channel and is dropped.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(path, {QStringLiteral("query"), QStringLiteral("default"), mimeType});
    if (!p.waitForStarted(5000) || !p.waitForFinished(10000) ||
        p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (p.state() != QProcess::NotRunning)
            p.kill();
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QString UserDataFolder()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative value is ignored and the default under the home folder is used instead.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.local/share"));
}

QString UserConfigFolder()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.config"));
}

void SetDefaultApplication(const QString &mimeType, const QString &desktopFileName)
{
    // The desktop's own list of default applications, edited in place and replaced whole
    // (a temporary file renamed over it), so that a full disk or a read-only folder never
    // leaves a half-written list or a stray temporary file behind.
    const QString list = UserConfigFolder() + QStringLiteral("/mimeapps.list");
    settings::IniFile ini(list);
    ini.SetReportWriteFailures(true);
    ini.WriteString(QStringLiteral("Default Applications"), mimeType, desktopFileName);
    ini.UpdateFile();
}

QString QuoteExecArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString arg = argument;
    // Percent is doubled before anything else; then any character of the reserved set, or an empty
    // argument, puts the whole argument in double quotes. Example: 100% a becomes "100%% a" with
    // the quotes.
    arg.replace(u'%', QStringLiteral("%%"));
    const bool quote = arg.isEmpty() || std::any_of(arg.cbegin(), arg.cend(),
                                                    [](QChar c) { return reserved.contains(c); });
    if (!quote)
        return arg;
    QString out = QStringLiteral("\"");
    for (const QChar c : std::as_const(arg)) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

FileTypeRegistration RegisterFileType(const QString &extension, const QString &typeName,
                                      const QString &programPath, const QStringList &fixedArguments,
                                      const QString &filePrefix)
{
    FileTypeRegistration reg;
    const QString lower = typeName.toLower();
    // Example: extension "1fd" or ".1fd" both give the glob "*.1fd"; type name "Notes" gives
    // "application/x-notes", notes.xml and notes-file.desktop.
    const QString pattern = u'*' + (extension.startsWith(u'.') ? extension : u'.' + extension);
    const QString data = UserDataFolder();
    reg.mimeType = QStringLiteral("application/x-") + lower;
    reg.mimeFile = data + QStringLiteral("/mime/packages/") + lower + QStringLiteral(".xml");
    reg.desktopFile =
        data + QStringLiteral("/applications/") + lower + QStringLiteral("-file.desktop");

    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("mime-info"));
    w.writeDefaultNamespace(
        QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"));
    w.writeStartElement(QStringLiteral("mime-type"));
    w.writeAttribute(QStringLiteral("type"), reg.mimeType);
    w.writeTextElement(QStringLiteral("comment"), typeName + QStringLiteral(" file"));
    w.writeEmptyElement(QStringLiteral("glob"));
    w.writeAttribute(QStringLiteral("pattern"), pattern);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    saveFile(reg.mimeFile, xml);

    // The program path is made absolute so that the entry does not depend on the folder it is
    // launched from.
    QStringList exec{QuoteExecArgument(QFileInfo(programPath).absoluteFilePath())};
    for (const QString &a : fixedArguments)
        exec << QuoteExecArgument(a);
    // The file's path is the value of the prefix switch: one argument "prefix%f".
    exec << QuoteExecArgument(filePrefix) + QStringLiteral("%f");
    reg.execLine = exec.join(u' ');
    // NoDisplay keeps the entry out of application menus; it serves only to open files of this
    // type.
    const QString desktop = QStringLiteral("[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=%1\n"
                                           "Comment=%2\n"
                                           "Exec=%3\n"
                                           "MimeType=%4;\n"
                                           "NoDisplay=true\n"
                                           "Terminal=false\n")
                                .arg(escapeDesktopValue(typeName),
                                     escapeDesktopValue(typeName + QStringLiteral(" file")),
                                     escapeDesktopValue(reg.execLine), reg.mimeType);
    saveFile(reg.desktopFile, desktop.toUtf8());

    // Only warnings added by update-mime-database trigger the cleanup below, not earlier ones.
    const qsizetype warned = reg.warnings.size();
    runTool(QStringLiteral("update-mime-database"), {data + QStringLiteral("/mime")}, reg.warnings);
    if (reg.warnings.size() > warned) {
        // A failed run (a full disk) leaves its unfinished "<file>.new" behind.
        const QDir mime(data + QStringLiteral("/mime"));
        // QDir::Hidden also includes names starting with a dot in the search.
        for (const QString &left : mime.entryList({QStringLiteral("*.new")}, QDir::Files | QDir::Hidden))
            QFile::remove(mime.filePath(left));
    }
    runTool(QStringLiteral("update-desktop-database"), {data + QStringLiteral("/applications")},
            reg.warnings);
    // mimeapps.list names the entry by its file name alone, such as notes-file.desktop, not by its
    // path.
    SetDefaultApplication(reg.mimeType, QFileInfo(reg.desktopFile).fileName());
    for (const QString &warning : std::as_const(reg.warnings))
        qCWarning(lcShellFileType).noquote() << warning;
    return reg;
}

} // namespace shell
