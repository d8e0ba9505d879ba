#pragma once

// Scanning through the workstation's SANE scanner: the list's scan option text turned into
// the arguments of "scanimage", which is run with an argument list (never a shell) and
// leaves its pages as files in a folder of the run's own.

#include <QMap>
#include <QString>
#include <QStringList>

class QWidget;

namespace settings {
class IniFile;
}

namespace sanescan {

// The scanner of this workstation: the INI file's [Scanner] section.
struct Settings
{
    QString Program = QStringLiteral("scanimage"); // Program: the SANE front end
    QString Device;                                // Device: empty for SANE's default device
    QString Format = QStringLiteral("pdf");        // Format: pdf, png, jpeg, tiff or pnm
    QString Source;                                // Source: e.g. "Automatic Document Feeder"
    int Pages = 1; // Pages: pages of one scan when no Source is set (a feeder scans until empty)
};
Settings ReadSettings(const settings::IniFile &ini);

// "Name=Value,Name=Value" items of an option text (blanks around names and values dropped).
QMap<QString, QString> ParseOptions(const QString &text);

// The file extension of a format; empty for a format scanimage does not write.
QString Extension(const QString &format);

// The arguments of one scan into folder: device, format, resolution from "DPI", mode from
// "Color" (1 colour, else grey), source, and the pages written as scanNNN.<ext>.
QStringList Arguments(const Settings &settings, const QMap<QString, QString> &options,
                      const QString &folder);

// The files directly in folder, by name.
QStringList FilesIn(const QString &folder);

// The whole pages of a scan in folder, by name: the files the front end finished under the
// batch names "scanNNN.<ext>" of the format. A page still being written (the front end
// writes it as "<name>.part" and renames it when done) is not one. A scan into PDF writes one
// file page by page: after a front end that did not finish (finished false) only a PDF closed
// by its end-of-file marker is whole. (A finished front end's PDF is taken as it is: some
// versions of scanimage end their PDFs without the marker.)
QStringList WholePages(const QString &folder, const QString &format, bool finished);
// Whether a PDF file was written to its end ("%%EOF" closes it).
bool PdfComplete(const QString &path);

struct Result
{
    bool Started = false;
    bool Cancelled = false;
    int ExitCode = 0;
    QString ErrorText; // the front end's last line of error output when it failed
    QStringList Files; // the whole pages; none after Cancel
};

// Runs the scan and waits for it (the program's windows stay responsive; a progress window
// named "dlgScanning" offers Cancel). Cancel keeps nothing of the run; otherwise the files
// are the whole pages in folder afterwards.
Result Scan(const Settings &settings, const QMap<QString, QString> &options, const QString &folder,
            QWidget *owner);

} // namespace sanescan
