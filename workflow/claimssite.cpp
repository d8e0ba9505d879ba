/*
 * Builds the claims site's addresses from a base URL and reads values out of its HTML pages. The
 * address builders join the base (trailing slashes cut) with a fixed path and percent-encoded
 * values. Every page reader goes through scanPage, which parses the page with gumbo and hands each
 * attribute value and text to a visitor in document order until the visitor returns true.
 * valueAfter, FindPdfEstimate, FindPictureSources and HasPasswordField are such visitors, and each
 * decides whether to stop at the first match or read the whole page.
 */
#include "workflow/claimssite.h"

#include <gumbo.h>

#include <functional>
#include <memory>

namespace claimssite {

namespace {

// What a page holds, in document order: each attribute of each element (name lower-cased,
// value with its character references decoded) and each text.
struct PageValue
{
    const GumboNode *element = nullptr; // the element of the attribute, the parent of a text
    QString attribute;                  // empty for a text
    QString value;
};

// Calls visit for every attribute value and text until it returns true.
void scanPage(const QString &html, const std::function<bool(const PageValue &)> &visit)
{
    const QByteArray utf8 = html.toUtf8();
    // The custom deleter frees the parse tree on every return, including the early one when visit
    // stops the scan.
    std::unique_ptr<GumboOutput, void (*)(GumboOutput *)> output(
        gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size())),
        [](GumboOutput *o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
    if (!output)
        return;
    // Depth first, children in order, without recursion (pages may nest deeply).
    QList<const GumboNode *> stack{output->root};
    // Children are pushed last to first, so the first child is popped next: for children A, B, C
    // the stack gets C, B, A and A is visited first.
    while (!stack.isEmpty()) {
        const GumboNode *node = stack.takeLast();
        // A text or CDATA node reports its parent as the element and leaves attribute empty.
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA) {
            PageValue v;
            v.element = node->parent;
            v.value = QString::fromUtf8(node->v.text.text);
            if (visit(v))
                return;
            continue;
        }
        // Other node kinds, such as comments and whitespace-only text, report nothing.
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE &&
            node->type != GUMBO_NODE_DOCUMENT)
            continue;
        const GumboVector *children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else {
            // An element's attributes are visited before its children, in attribute order.
            const GumboVector &attributes = node->v.element.attributes;
            for (unsigned i = 0; i < attributes.length; ++i) {
                const auto *a = static_cast<const GumboAttribute *>(attributes.data[i]);
                PageValue v;
                v.element = node;
                // Attribute names are lower-cased so that finders can compare them with "src" or
                // "type" whatever case the page uses.
                v.attribute = QString::fromUtf8(a->name).toLower();
                v.value = QString::fromUtf8(a->value);
                if (visit(v))
                    return;
            }
            children = &node->v.element.children;
        }
        for (unsigned i = children->length; i > 0; --i)
            stack.append(static_cast<const GumboNode *>(children->data[i - 1]));
    }
}

bool isTag(const GumboNode *node, GumboTag tag)
{
    // Null-safe, and only a plain element matches; a template node never does.
    return node && node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == tag;
}

QString trimmedBase(const QUrl &base)
{
    QString s = base.toString(QUrl::FullyEncoded);
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

QUrl siteUrl(const QUrl &base, const QString &pathAndQuery)
{
    // The joined string is parsed strictly, so a malformed result comes back as an invalid QUrl
    // rather than a repaired one.
    return QUrl::fromEncoded((trimmedBase(base) + pathAndQuery).toUtf8(), QUrl::StrictMode);
}

// The text after the first mention of marker (any case) in the page, within its attribute
// value or text, cut before end (any case) when that follows; nullopt when nothing mentions
// marker.
std::optional<QString> valueAfter(const QString &html, const QString &marker, const QString &end)
{
    std::optional<QString> found;
    // Stops at the first value that mentions marker, and searches for end only inside that same
    // value. For "a.asp?WorkFolderID=123&x=1" and marker "WorkFolderID=" the result is "123"; with
    // no "&" after it, the rest of the value is returned.
    scanPage(html, [&](const PageValue &v) {
        const qsizetype at = v.value.indexOf(marker, 0, Qt::CaseInsensitive);
        if (at < 0)
            return false;
        QString rest = v.value.mid(at + marker.size());
        const qsizetype cut = rest.indexOf(end, 0, Qt::CaseInsensitive);
        if (cut >= 0)
            rest.truncate(cut);
        found = rest;
        return true;
    });
    return found;
}

QString encoded(const QString &value)
{
    // Everything but unreserved characters is encoded, so the slashes of an M/d/yyyy date become
    // %2F, matching the fixed start date in SearchUrl.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

bool IsIdentifierText(const QString &text)
{
    // isLetterOrNumber accepts non-ASCII letters too; the check above 127 limits the text to
    // ASCII. An empty text passes.
    for (const QChar c : text)
        if (!(c.isLetterOrNumber() || c == u'_') || c.unicode() > 127)
            return false;
    return true;
}

bool IsNumberText(const QString &text)
{
    if (text.isEmpty())
        return false;
    // Only the characters are checked, not their order, so "1.2.3" or "+-" also pass.
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'))
            return false;
    return true;
}

QUrl SignInUrl(const QUrl &base)
{
    return siteUrl(base, QStringLiteral("/session.asp"));
}

QByteArray SignInForm(const Account &account)
{
    // Each field is percent-encoded, so a "&" or "=" in a password cannot split the form body.
    return "OrganizationID=" + QUrl::toPercentEncoding(account.organization) +
           "&UserID=" + QUrl::toPercentEncoding(account.user) +
           "&UserPassword=" + QUrl::toPercentEncoding(account.password) + "&RememberPWD=on";
}

QUrl SearchUrl(const QUrl &base, const QString &claimNumber, const QDate &today)
{
    return siteUrl(base, QStringLiteral("/search/search.asp?submit=1&sClaim_string=") +
                             encoded(claimNumber) +
                             QStringLiteral("&sOwner_string=&sDate1_datetime=1%2F1%2F2001"
                                            "&sDate1_datetime=") +
                             encoded(today.toString(QStringLiteral("M/d/yyyy"))) +
                             QStringLiteral("&sInsured_string=&submit1=Search"));
}

QUrl AttachmentsUrl(const QUrl &base, const QString &workFolderId)
{
    return siteUrl(base,
                   QStringLiteral("/review/RevMod11.asp?WorkfolderID=") + encoded(workFolderId));
}

QUrl PicturesUrl(const QUrl &base, const QString &workFolderId)
{
    return siteUrl(base,
                   QStringLiteral("/review/RevMod7.asp?WorkfolderID=") + encoded(workFolderId));
}

QUrl EstimateUrl(const QUrl &base, const QString &fileName, const QString &organization,
                 const QString &workFolderId)
{
    return siteUrl(base, QStringLiteral("/GetImageStoreFile.asp?FileName=") + encoded(fileName) +
                             QStringLiteral("&CompanyCode=") + encoded(organization) +
                             QStringLiteral("&ClientDocID=") + encoded(workFolderId));
}

bool SameSite(const QUrl &a, const QUrl &b)
{
    const QString scheme = a.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort) == b.port(defaultPort);
}

std::optional<QUrl> PictureUrl(const QUrl &base, const QString &src)
{
    const QUrl relative(src.trimmed(), QUrl::TolerantMode);
    if (!relative.isValid())
        return std::nullopt;
    // Resolving against base turns a relative SRC into a site address; a protocol-relative
    // "//other.host/x" resolves to another host and is refused by SameSite.
    const QUrl url = base.resolved(relative);
    if (!url.isValid() || !SameSite(url, base))
        return std::nullopt;
    return url;
}

QString FindWorkFolderId(const QString &html)
{
    const std::optional<QString> id =
        valueAfter(html, QStringLiteral("WorkFolderID="), QStringLiteral("&"));
    // A found value that is not made of number characters gives an empty id.
    return id && IsNumberText(*id) ? *id : QString();
}

QString FindPdfEstimate(const QString &html)
{
    QString name;
    bool seen = false;
    scanPage(html, [&](const PageValue &v) {
        // Takes the first value that contains ".pdf", and the name is the text between the last
        // single quote before it and ".pdf". For "open('Est_12.pdf')" that is "Est_12"; with no
        // quote the whole text before ".pdf" is the name.
        const qsizetype at = v.value.indexOf(QLatin1String(".pdf"), 0, Qt::CaseInsensitive);
        if (at < 0)
            return false;
        seen = true;
        const QString before = v.value.left(at);
        name = before.mid(before.lastIndexOf(QLatin1Char('\'')) + 1);
        return true;
    });
    // An empty name would fetch ".pdf" itself.
    if (!seen || name.isEmpty() || !IsIdentifierText(name))
        return {};
    return name + QStringLiteral(".pdf");
}

QString FindTextEstimate(const QString &html)
{
    static const QString marker = QStringLiteral("Est132");
    // The stem is the text between "Est132" and ".est". For "Est132AB_1.est" it is "AB_1", which
    // is checked and rebuilt into the full name.
    const std::optional<QString> stem = valueAfter(html, marker, QStringLiteral(".est"));
    if (!stem || !IsIdentifierText(*stem))
        return {};
    return marker + *stem + QStringLiteral(".est");
}

QStringList FindPictureSources(const QString &html)
{
    QStringList sources;
    // The visitor always returns false, so the whole page is read and every match is collected in
    // document order.
    scanPage(html, [&](const PageValue &v) {
        if (v.attribute == QLatin1String("src") && isTag(v.element, GUMBO_TAG_INPUT) &&
            v.value.contains(QLatin1String("GetImageStoreFile.asp?"), Qt::CaseInsensitive))
            sources.append(v.value);
        return false;
    });
    return sources;
}

bool HasPasswordField(const QString &html)
{
    bool found = false;
    scanPage(html, [&](const PageValue &v) {
        // found is overwritten by each value, but the scan stops as soon as it becomes true, so it
        // ends true only when a password INPUT was seen.
        found = v.attribute == QLatin1String("type") && isTag(v.element, GUMBO_TAG_INPUT) &&
                v.value.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0;
        return found;
    });
    return found;
}

} // namespace claimssite
