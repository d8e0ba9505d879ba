#pragma once

// Files of the document repository on this workstation: which names the repository may give
// a local file, the per-user folder they are fetched into, and which of them the desktop's
// programs may open.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace docfiles {

// A repository file name as a local file name, or nullopt when it could name anything but one
// file in the folder it is fetched into: empty, "." or "..", holding a folder separator ('/',
// '\'), a drive or stream separator (':'), or a control character.
std::optional<QString> CheckedName(const QString &name);

// The longest document type the repository takes, in characters.
constexpr int kDocumentTypeLength = 40;

// A document type as the repository takes it: blanks become "_", then only letters and digits
// (of every script, with their accents), "_" and "-" kept, at most kDocumentTypeLength
// characters ("Signed &Invoices" gives "Signed_Invoices", "Müller's Rechnung" gives
// "Müllers_Rechnung").
QString DocumentType(const QString &text);

// Files fetched for looking at are kept this many days.
constexpr int kCacheDays = 30;

// The per-user folder documents are fetched into ("Documents/" in the program's cache
// folder), created private to the user (0700). Its files older than kCacheDays are removed
// the first time a run asks for it.
QString DocumentCacheFolder();

// The sub-folder of DocumentCacheFolder() for one repository area and object, created like
// it; empty when the area is no plain folder name.
QString DocumentCacheFolder(const QString &area, qint64 objectId);

// Removes the files below folder (links removed, never followed) last written more than days
// ago; returns how many were removed. Only the program's own folders are touched.
int RemoveFilesOlderThan(const QString &folder, int days);

// Whether the desktop's program for the file's type may open it: PDF, pictures, texts and
// estimates, office documents. Anything else is only saved where the user chooses.
bool MayOpen(const QString &fileName);
QStringList OpenableExtensions();

// Opens the local file with the desktop's program for its type (ucl::OpenDocument). False when
// its type is not one that may be opened, no program is set up for it, or the desktop could
// not open it.
bool OpenDocument(const QString &path);

// The SHA-256 of a file's bytes; empty when it cannot be read.
QByteArray FileHash(const QString &path);

// Local copies of repository files: what each was when it was fetched, kept in a record
// (".fetched") of its folder, so that a copy the user changed afterwards is known as such,
// also in a later opening or run.
// Records the copy at path as it is now: as the server had it.
void RecordFetched(const QString &path);
// The SHA-256 the copy had when it was fetched; empty when none is recorded.
QByteArray FetchedHash(const QString &path);
// Whether the copy at path exists and differs from what was fetched (a copy nothing is
// recorded for counts as changed: it is not known to be the server's).
bool ChangedSinceFetched(const QString &path);

} // namespace docfiles
