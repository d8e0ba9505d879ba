#pragma once

// The program's own folders for one run: the per-run temporary folder and the cache folder.
//
// The temporary folder is <system temp>/Mossbridge-<uid>/<AppName>/<hhnnsszzz>-<pid>-<n>:
// the per-user levels are created with mode 0700 and must be owned by this user and not be
// links; the leaf is created exclusively. It is removed at shut-down without following links.

#include <QString>

namespace ucl {

// Creates the per-run temporary folder, after removing the folders that earlier runs of
// the program left behind when their process has ended. Throws std::runtime_error when the per-user base
// folder cannot be created or is not safe (owned by someone else, a link, open to others).
void InitRunFolders(const QString &appName);

// Removes the per-run temporary folder with everything in it (links are removed, never
// followed). Safe to call more than once and without InitRunFolders.
void RemoveRunFolders();

// The per-run temporary folder with a trailing "/", empty before InitRunFolders.
QString RunTempFolder();

// The program's cache folder (<generic cache>/Mossbridge/<AppName>, created on first use),
// with a trailing "/".
QString CacheFolder();

// How long the mail folder keeps what a run left in it, counted from its last change.
inline constexpr int kMailKeepDays = 30;

// The folder of what is handed to the desktop's mail client and must outlive the run (the
// message files offered when no mail client is set up, the copies of attachments that a mail
// client reads only when the user sends): <generic data>/Mossbridge/<AppName>/Mail, private
// to this user (0700, not a link), with a trailing "/". Entries older than kMailKeepDays are
// removed at the first call of a run. Empty when the folder cannot be made.
QString MailFolder();

// The same kind of folder in the system's temporary folder:
// <system temp>/Mossbridge-<uid>/<AppName>/Mail, for the copies of attachments a mail client
// reads when the data folder's path holds characters the desktop's mail tools take apart.
// Kept and emptied like MailFolder; empty when it cannot be made.
QString TempMailFolder();

// The user's documents folder, where a save dialog starts until the user saved somewhere
// (made when missing; the home folder when the desktop names none or it cannot be made):
// never the program's working folder.
QString DocumentsFolder();

// The name given to InitRunFolders.
QString RunAppName();

// Deletes a folder tree without following links: links and files are unlinked, folders
// emptied and removed. Returns false when anything could not be removed.
bool RemoveTreeNoFollow(const QString &path);

// True when path (absolute after cleaning) is one of the program's own folders (the per-run
// temporary folder or the cache folder) or lies inside one, and no part of it below that
// folder is a link.
bool IsInsideOwnFolders(const QString &path);

} // namespace ucl
