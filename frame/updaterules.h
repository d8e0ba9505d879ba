#pragma once

// The rules of the self-update and the file synchronisation that need no window and no
// connection: reading an update order, which pieces to fetch and by which route, comparing a
// file list with the disk, keeping every target inside its folder, and the swap of the
// program file.

#include "platform/wire/value.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace updaterules {

// An order or list that is not taken; the text is for the user.
class OrderError : public std::runtime_error
{
public:
    explicit OrderError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

// The items of an update order (coded list 2500) the program uses.
struct UpdateOrder
{
    QString downloadUrl;
    QString diff;        // empty: no difference route
    qint64 diffSize = -1;
    QString exe;
    qint64 exeSize = -1;
    QByteArray manifest; // the signed manifest's text
    QByteArray signature;
};

// Reads and checks an order; throws OrderError when an item that is needed is missing or
// not of its kind ("EXE" always; "DIFFSIZE"/"EXESIZE" integers when given; the manifest and
// its signature; file names without folders).
UpdateOrder ReadUpdateOrder(const wire::ParamList &params);

// Which pieces to ask for.
struct PieceDecision
{
    QStringList pieces;          // "DIFF" or "EXE"
    bool deleteLeftover = false; // an earlier difference file is deleted first
    QString message;             // the update window's message
};
PieceDecision DecidePieces(bool orderHasDiff, bool leftoverDifExists);

enum class Route
{
    Http,   // the order names a download address
    Ftp,    // the application server names an FTP server
    Server  // the pieces come through the server connection
};
Route ChooseRoute(const QString &downloadUrl, const QString &ftpAddress);

// The comparison of one file-list entry with the local file.
enum class Compare
{
    Missing,      // fetch
    LocalNewer,   // back up, then fetch
    DifferentCrc, // dates equal, contents differ: fetch
    UpToDate,
    LocalOlder    // fetch
};
// localDos: the file's DOS date-time, -1 when it does not exist. The dates compare as
// signed 32-bit values. localCrc is asked only when the dates are equal.
Compare CompareFile(qint64 localDos, qint64 listDos, const std::function<qint64()> &localCrc,
                    qint64 listCrc);
inline bool NeedsFetch(Compare c) { return c != Compare::UpToDate; }

// A file list: its stamp and its file sections with their values (-1 when missing or not
// a number). Sections without keys are left out; "General" in any letter case is the head.
struct FileListEntry
{
    QString section;
    qint64 dateTime = -1;
    qint64 crc = -1;
};
struct FileList
{
    qint64 stamp = -1;
    QList<FileListEntry> files;
};
FileList ReadFileList(const QString &iniFile);
qint64 FileListStamp(const QString &iniFile);

// A folder or file name as a client may take it from the server: letters, digits, blanks
// and "_ - . $ ( )", not "." or "..".
bool IsPlainName(const QString &name);

// The path of relative below base. Components are separated by "\" or "/"; each existing
// level is matched without regard to letter case. nullopt for an empty, absolute or drive
// name, a "." or ".." component, a control character, or a level that is a link.
std::optional<QString> ResolveUnder(const QString &base, const QString &relative);
// True when path is base itself or lies below it (both cleaned, absolute).
bool IsBelow(const QString &base, const QString &path);

// Moves each file below folder that is not listed aside as name + ".deleted" + n (n = 1,
// 2, ... up to maxAttempts). Kept: "filelist.ini*", ".deleted*" and ".backup*" files, lock
// (".LCK") and landing (".tmp") files of this or another workstation, and the listed ones (keys: NormalisedName of the path relative to programFolder). Folders
// whose name begins with "." and links are not entered. Returns the files moved.
QStringList MarkDeletedFiles(const QString &folder, const QString &programFolder,
                             const QSet<QString> &listed, int maxAttempts = 100);

// Puts program + ".new" in place of program: program + ".old" is replaced by the running
// file, the new file takes the running file's permissions. A missing ".old" is no failure.
// On failure everything is put back and the reason returned.
std::optional<QString> SwapProgramFile(const QString &program);

// The piece in an HTTP reply body: with a known size, a body of exactly that size is the
// piece, and so is one four bytes longer that ends with "<OK>" (the file server's mark);
// anything else is refused with an OrderError. With no size known the mark is removed when
// the body ends with it.
QByteArray PieceFromReply(const QByteArray &body, qint64 expectedSize);

// The form encoding of the file server's query values: letters, digits and ! $ ' ( ) * - .
// @ _ stay, a blank becomes "+", every other byte "%" and two lower-case hex digits.
QString FormEncode(const QString &text);

} // namespace updaterules
