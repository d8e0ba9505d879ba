/*
 * Runs a SANE scan front end as a child process and collects the page files it leaves.
 * ReadSettings takes the [Scanner] INI section, and ParseOptions splits the list's option text.
 * Arguments turns both into the command line. Scan starts the process and runs a local event loop
 * behind a cancellable progress dialog until the process ends. It then uses WholePages, with
 * PdfComplete, to pick the finished page files. Extension's table of accepted formats is checked
 * in every step that handles a format.
 */
#include "workflow/sanescan.h"

#include "platform/settings/inifile.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcScan, "fendrake.workflow.scan", QtInfoMsg)

namespace sanescan {

Settings ReadSettings(const settings::IniFile &ini)
{
    const QString section = QStringLiteral("Scanner");
    Settings s;
    s.Program = ini.ReadString(section, QStringLiteral("Program"), s.Program).trimmed();
    // A blank Program entry falls back to "scanimage".
    if (s.Program.isEmpty())
        s.Program = QStringLiteral("scanimage");
    s.Device = ini.ReadString(section, QStringLiteral("Device"), QString()).trimmed();
    const QString format =
        ini.ReadString(section, QStringLiteral("Format"), s.Format).trimmed().toLower();
    // A format missing from Extension's table (for example "bmp") is dropped and "pdf" stays.
    // "JPEG" is lowered to "jpeg" and accepted.
    if (!Extension(format).isEmpty())
        s.Format = format;
    s.Source = ini.ReadString(section, QStringLiteral("Source"), QString()).trimmed();
    // Page counts below 1, such as 0 or -3, become 1.
    s.Pages = qMax(1, ini.ReadInteger(section, QStringLiteral("Pages"), 1));
    return s;
}

QMap<QString, QString> ParseOptions(const QString &text)
{
    QMap<QString, QString> out;
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        // Items without "=" (index -1) or with an empty name (index 0) are skipped, and a repeated
        // name keeps its last value. For example, "DPI=300, Color=1,junk" gives DPI→300 and
        // Color→1.
        if (eq <= 0)
            continue;
        out.insert(item.left(eq).trimmed(), item.mid(eq + 1).trimmed());
    }
    return out;
}

QString Extension(const QString &format)
{
    static const QMap<QString, QString> extensions{{QStringLiteral("pdf"), QStringLiteral("pdf")},
                                                   {QStringLiteral("png"), QStringLiteral("png")},
                                                   {QStringLiteral("jpeg"), QStringLiteral("jpg")},
                                                   {QStringLiteral("tiff"), QStringLiteral("tif")},
                                                   {QStringLiteral("pnm"), QStringLiteral("pnm")}};
    // The extension differs from the format for jpeg (jpg) and tiff (tif); an unknown format gives
    // an empty string.
    return extensions.value(format);
}

QStringList Arguments(const Settings &settings, const QMap<QString, QString> &options,
                      const QString &folder)
{
    QStringList args;
    if (!settings.Device.isEmpty())
        args << QStringLiteral("--device-name=") + settings.Device;
    const QString format =
        Extension(settings.Format).isEmpty() ? QStringLiteral("pdf") : settings.Format;
    args << QStringLiteral("--format=") + format;
    bool number = false;
    const int dpi = options.value(QStringLiteral("DPI")).toInt(&number);
    // A DPI that is missing, not an integer or not positive is left out, and the scanner's own
    // resolution applies.
    if (number && dpi > 0)
        args << QStringLiteral("--resolution=") + QString::number(dpi);
    // The mode is passed only when "Color" is present: "1" selects Color, and any other value,
    // including an empty one, selects Gray.
    if (options.contains(QStringLiteral("Color")))
        args << (options.value(QStringLiteral("Color")) == u"1" ? QStringLiteral("--mode=Color")
                                                                : QStringLiteral("--mode=Gray"));
    if (!settings.Source.isEmpty())
        args << QStringLiteral("--source=") + settings.Source;
    // For example, folder "/tmp/x" with jpeg gives "--batch=/tmp/x/scan%03d.jpg". The front end
    // puts the page number in place of %03d.
    args << QStringLiteral("--batch=") +
                QDir(folder).filePath(QStringLiteral("scan%03d.") + Extension(format));
    if (settings.Source.isEmpty())
        args << QStringLiteral("--batch-count=") + QString::number(qMax(1, settings.Pages));
    return args;
}

QStringList FilesIn(const QString &folder)
{
    QStringList out;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &fi : entries)
        out << fi.absoluteFilePath();
    return out;
}

QStringList WholePages(const QString &folder, const QString &format, bool finished)
{
    const QString ext = Extension(format).isEmpty() ? QStringLiteral("pdf") : Extension(format);
    // The pattern takes "scan", at least three digits and exactly the extension, so
    // "scan001.pdf.part" and other files are left out.
    const QRegularExpression page(QStringLiteral("^scan[0-9]{3,}\\.") +
                                  QRegularExpression::escape(ext) + QLatin1Char('$'));
    QStringList out;
    for (const QString &path : FilesIn(folder)) {
        if (!page.match(QFileInfo(path).fileName()).hasMatch())
            continue;
        // Only PDFs are checked, and only when the front end did not finish.
        if (ext == u"pdf" && !finished && !PdfComplete(path)) {
            qCWarning(lcScan) << "left out, not a whole PDF:" << path;
            continue;
        }
        out << path;
    }
    return out;
}

bool PdfComplete(const QString &path)
{
    QFile f(path);
    // A file under 5 bytes cannot hold "%%EOF".
    if (!f.open(QIODevice::ReadOnly) || f.size() < 5)
        return false;
    // A PDF ends with "%%EOF" and at most a line end or some blanks after it.
    const qint64 tail = qMin<qint64>(f.size(), 1024);
    f.seek(f.size() - tail);
    return f.read(tail).trimmed().endsWith("%%EOF");
}

Result Scan(const Settings &settings, const QMap<QString, QString> &options, const QString &folder,
            QWidget *owner)
{
    Result result;
    // The folder is created first so the front end has somewhere to write its batch files.
    QDir().mkpath(folder);
    QProcess process;
    process.setProgram(settings.Program);
    process.setArguments(Arguments(settings, options, folder));
    // Standard error is kept on its own channel so it can be read alone after the run.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    qCInfo(lcScan).noquote() << "scan:" << settings.Program << process.arguments().join(u' ');

    // A range of 0 to 0 shows a busy indicator, and a minimum duration of 0 shows the dialog at
    // once.
    QProgressDialog progress(QStringLiteral("Scanning..."), QStringLiteral("Cancel"), 0, 0, owner);
    progress.setObjectName(QStringLiteral("dlgScanning"));
    progress.setWindowTitle(QStringLiteral("Scan"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);

    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // Only FailedToStart ends the loop here. Other errors, such as a crash, still end in finished.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    // Cancel sets the flag and kills the process. The kill then emits finished, which ends the
    // loop.
    QObject::connect(&progress, &QProgressDialog::canceled, &loop, [&] {
        result.Cancelled = true;
        process.kill();
    });
    process.start();
    // On a start failure the result keeps Started false, has ErrorText and has no files.
    if (!process.waitForStarted(10000)) {
        result.ErrorText = QStringLiteral("The scanning program \"%1\" could not be started: %2")
                               .arg(settings.Program, process.errorString());
        return result;
    }
    result.Started = true;
    progress.show();
    // If the process has already ended, the loop is not entered.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    progress.hide();
    // If the process is still running when the loop ends, it is killed, with up to 5 seconds to
    // exit.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
    // A crash or a kill gives -1, so a cancelled or killed run never counts as finished.
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QStringList errors = QString::fromLocal8Bit(process.readAllStandardError())
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Only the last non-empty line of error output is kept, and only when the exit code is not 0.
    if (result.ExitCode != 0 && !errors.isEmpty())
        result.ErrorText = errors.constLast().trimmed();
    // Cancel keeps nothing of this run, not even the pages it finished.
    if (!result.Cancelled)
        result.Files = WholePages(folder, settings.Format, result.ExitCode == 0);
    qCInfo(lcScan) << "scan ended with" << result.ExitCode << "files:" << result.Files.size();
    return result;
}

} // namespace sanescan
