#pragma once

// The claims site's addresses and what the import reads from its pages: the sign-in form,
// the claim search, a work folder's attachment and picture pages, and the estimate and
// picture files. Pages are read with an HTML parser, one attribute value or text at a time.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace claimssite {

// The network's account on the site (kept on the application server).
struct Account
{
    QUrl base; // scheme and host of the site, e.g. "https://claims.example.com"
    QString organization;
    QString user;
    QString password;
};

// The sign-in form: posted to SignInUrl, never put into an address.
QUrl SignInUrl(const QUrl &base);
QByteArray SignInForm(const Account &account);

// The claim search over every claim from 1/1/2001 to today; the claim number is
// percent-encoded.
QUrl SearchUrl(const QUrl &base, const QString &claimNumber, const QDate &today);
// The attachments ("RevMod11") and pictures ("RevMod7") pages of a work folder.
QUrl AttachmentsUrl(const QUrl &base, const QString &workFolderId);
QUrl PicturesUrl(const QUrl &base, const QString &workFolderId);
// An estimate file of a work folder.
QUrl EstimateUrl(const QUrl &base, const QString &fileName, const QString &organization,
                 const QString &workFolderId);
// A picture's SRC resolved against the site; nullopt when it leads to another scheme, host
// or port (the session cookie goes to the site only).
std::optional<QUrl> PictureUrl(const QUrl &base, const QString &src);

// Whether two addresses are of one site: scheme, host and port.
bool SameSite(const QUrl &a, const QUrl &b);

// The work folder id the search result names (the value after "WorkFolderID=" up to the next
// "&"); empty when the result names none or the value is not a number.
QString FindWorkFolderId(const QString &html);
// The PDF estimate's file name ("<name>.pdf", name of letters, digits and underscores only,
// after the last single quote before ".pdf"); empty when the page offers none.
QString FindPdfEstimate(const QString &html);
// The text estimate's file name ("Est132<letters, digits, underscores>.est"); empty when the
// page offers none.
QString FindTextEstimate(const QString &html);
// The SRC values of the page's INPUT elements that fetch a file of the site's image store.
QStringList FindPictureSources(const QString &html);
// Whether the page still asks for a password (the sign-in was refused).
bool HasPasswordField(const QString &html);

// Letters, digits and underscores only; true for an empty text.
bool IsIdentifierText(const QString &text);
// Digits, plus, minus and the decimal point only; false for an empty text.
bool IsNumberText(const QString &text);

} // namespace claimssite
