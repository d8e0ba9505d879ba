// What the claims import reads from the site's pages, and the addresses it builds: the work
// folder id, the estimate names, the pictures, a refused sign-in; the claim number encoded,
// the search up to today, pictures kept to the site.

#include "workflow/claimssite.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

using namespace claimssite;

namespace {

// Stands in for the site's root: relative picture sources are resolved against it, and absolute
// ones must match its scheme, host and port to be accepted.
const QUrl kBase(QStringLiteral("https://claims.example.com"));

// One page case: the HTML fed to a finder and the name it should return, with an empty expected
// string meaning the finder must find nothing.
struct PageCase
{
    const char *name;
    const char *html;
    const char *expected;
};

// Lets gtest print a failing parameter by its readable name instead of as raw struct bytes.
std::ostream &operator<<(std::ostream &os, const PageCase &c)
{
    return os << c.name;
}

class WorkFolderId : public testing::TestWithParam<PageCase>
{
};
class PdfEstimate : public testing::TestWithParam<PageCase>
{
};
class TextEstimate : public testing::TestWithParam<PageCase>
{
};

} // namespace

// Each case hands the page through FindWorkFolderId and compares the result as a string, so "no
// id" has to come back as an empty string, not a null one.
TEST_P(WorkFolderId, IsReadFromTheResult)
{
    EXPECT_EQ(FindWorkFolderId(QString::fromUtf8(GetParam().html)),
              QString::fromUtf8(GetParam().expected));
}

// The name generator uses the case index because gtest accepts only letters, digits and
// underscores in test names, and the readable names contain spaces. The last case shows the id
// must run straight into the next parameter: "12 (closed)" yields nothing rather than "12".
INSTANTIATE_TEST_SUITE_P(
    Search, WorkFolderId,
    testing::Values(
        PageCase{"link",
                 R"h(<a href="/review/RevMod11.asp?WorkFolderID=5123&amp;Mode=View">x</a>)h",
                 "5123"},
        PageCase{"any case, last in its address",
                 R"h(<a href="x.asp?workfolderid=77">a</a><a href="y.asp?a=1&amp;b=2">b</a>)h",
                 "77"},
        PageCase{"in a script call",
                 R"h(<span onclick="go('RevMod11.asp?WorkFolderID=9&amp;x=1')">x</span>)h", "9"},
        PageCase{"no result", "<p>No claims match your search.</p>", ""},
        PageCase{"text between the id and the next parameter",
                 R"h(<a href="r.asp?WorkFolderID=12 (closed)&amp;x=1">x</a>)h", ""}),
    [](const auto &info) { return std::to_string(info.index); });

TEST_P(PdfEstimate, IsNamedOnlyWhenUsable)
{
    EXPECT_EQ(FindPdfEstimate(QString::fromUtf8(GetParam().html)),
              QString::fromUtf8(GetParam().expected));
}

// The cases show what counts as a usable PDF name: a quoted name with no path step out of the
// folder. An empty stem before ".pdf" gives nothing, and so does a ".est" file.
INSTANTIATE_TEST_SUITE_P(
    Attachments, PdfEstimate,
    testing::Values(PageCase{"script call",
                             R"h(<a onclick="OpenDocument('E5123_estimate.pdf')">PDF</a>)h",
                             "E5123_estimate.pdf"},
                    PageCase{"quote right before the extension gives no name",
                             R"h(<a onclick="open('x', '.pdf')">x</a>)h", ""},
                    PageCase{"a name that leaves the folder",
                             R"h(<a onclick="open('../../E1.pdf')">x</a>)h", ""},
                    PageCase{"none", R"h(<a onclick="open('Est132A.est')">x</a>)h", ""}),
    [](const auto &info) { return std::to_string(info.index); });

TEST_P(TextEstimate, IsNamedOnlyWhenUsable)
{
    EXPECT_EQ(FindTextEstimate(QString::fromUtf8(GetParam().html)),
              QString::fromUtf8(GetParam().expected));
}

// A ".est" name is taken with or without letters and digits after "Est132", but a stem with a
// hyphen in it is refused.
INSTANTIATE_TEST_SUITE_P(
    Attachments, TextEstimate,
    testing::Values(PageCase{"script call",
                             R"h(<a onclick="OpenDocument('Est132AP5123.est')">x</a>)h",
                             "Est132AP5123.est"},
                    PageCase{"no stem", R"h(<a onclick="open('Est132.est')">x</a>)h", "Est132.est"},
                    PageCase{"a stem with other characters",
                             R"h(<a onclick="open('Est132A-1.est')">x</a>)h", ""},
                    PageCase{"none", R"h(<a onclick="open('E1.pdf')">x</a>)h", ""}),
    [](const auto &info) { return std::to_string(info.index); });

TEST(ClaimsSitePages, PicturesAreTheImageStoreInputs)
{
    // Only the two image inputs whose source points at GetImageStoreFile.asp count, whatever the
    // tag's letter case. The plain img and the other page are skipped. The "&amp;" in the source
    // comes back as a plain "&".
    const QString html = QStringLiteral(
        R"h(<img src="/GetImageStoreFile.asp?FileName=logo.jpg">)h"
        R"h(<form><input type="image" src="/GetImageStoreFile.asp?FileName=P1.jpg&amp;ClientDocID=5">)h"
        R"h(<input type="image" src="/other.asp?FileName=P9.jpg">)h"
        R"h(<INPUT TYPE="image" SRC="GetImageStoreFile.asp?FileName=P2.jpg"></form>)h");
    EXPECT_EQ(FindPictureSources(html),
              (QStringList{QStringLiteral("/GetImageStoreFile.asp?FileName=P1.jpg&ClientDocID=5"),
                           QStringLiteral("GetImageStoreFile.asp?FileName=P2.jpg")}));
}

// The uppercase PASSWORD type still counts as a password field, while a frameset page with no form
// counts as signed in.
TEST(ClaimsSitePages, ARefusedSignInStillAsksForThePassword)
{
    EXPECT_TRUE(HasPasswordField(QStringLiteral(
        R"h(<form method="post"><input name="UserID"><input type="PASSWORD" name="p"></form>)h")));
    EXPECT_FALSE(HasPasswordField(
        QStringLiteral(R"h(<frameset><frame src="/banner.asp"><frame src="/w.asp"></frameset>)h")));
}

TEST(ClaimsSiteAddresses, TheClaimNumberIsEncodedAndTheSearchEndsToday)
{
    // The claim carries &, +, # and % so the query round trip proves each is encoded rather than
    // read as a separator or an escape.
    const QString claim = QStringLiteral("24-0042 A&B/7+#%");
    const QUrl url = SearchUrl(kBase, claim, QDate(2031, 7, 4));
    EXPECT_EQ(url.path(), QStringLiteral("/search/search.asp"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("sClaim_string"), QUrl::FullyDecoded), claim);
    // The date parameter appears twice, with start 1/1/2001 and end 7/4/2031: month, day and year,
    // without leading zeros.
    EXPECT_EQ(query.allQueryItemValues(QStringLiteral("sDate1_datetime"), QUrl::FullyDecoded),
              (QStringList{QStringLiteral("1/1/2001"), QStringLiteral("7/4/2031")}));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("submit1")), QStringLiteral("Search"));
}

TEST(ClaimsSiteAddresses, TheSignInTravelsInTheFormOnly)
{
    const Account account{kBase, QStringLiteral("AP"), QStringLiteral("orl&x"),
                          QStringLiteral("p=w d")};
    // Comparing the whole address shows the account never appears in the sign-in URL's query.
    EXPECT_EQ(SignInUrl(kBase).toString(),
              QStringLiteral("https://claims.example.com/session.asp"));
    const QUrlQuery form(QString::fromLatin1(SignInForm(account)));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("UserID"), QUrl::FullyDecoded),
              QStringLiteral("orl&x"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("UserPassword"), QUrl::FullyDecoded),
              QStringLiteral("p=w d"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("RememberPWD")), QStringLiteral("on"));
    const QUrl estimate =
        EstimateUrl(kBase, QStringLiteral("E1.pdf"), QStringLiteral("AP"), QStringLiteral("5123"));
    // The estimate address keeps FileName, CompanyCode and ClientDocID in that order.
    EXPECT_EQ(estimate.toString(),
              QStringLiteral("https://claims.example.com/GetImageStoreFile.asp?FileName=E1.pdf"
                             "&CompanyCode=AP&ClientDocID=5123"));
}

TEST(ClaimsSiteAddresses, PicturesStayOnTheSite)
{
    // The refused cases cover another host, a scheme-relative address to another host, plain http,
    // a non-default port and a file address. The accepted cases show that an uppercase host and an
    // explicit 443 still match the https base.
    const struct
    {
        const char *src;
        const char *expected; // empty: refused
    } cases[] = {
        {"/GetImageStoreFile.asp?FileName=P1.jpg&ClientDocID=5",
         "https://claims.example.com/GetImageStoreFile.asp?FileName=P1.jpg&ClientDocID=5"},
        {"GetImageStoreFile.asp?FileName=P2.jpg",
         "https://claims.example.com/GetImageStoreFile.asp?FileName=P2.jpg"},
        {"https://CLAIMS.example.com:443/GetImageStoreFile.asp?FileName=P3.jpg",
         "https://CLAIMS.example.com:443/GetImageStoreFile.asp?FileName=P3.jpg"},
        {"https://evil.example.net/GetImageStoreFile.asp?FileName=P1.jpg", ""},
        {"//evil.example.net/GetImageStoreFile.asp?x=1", ""},
        {"http://claims.example.com/GetImageStoreFile.asp?x=1", ""},
        {"https://claims.example.com:8443/GetImageStoreFile.asp?x=1", ""},
        {"file:///etc/passwd?GetImageStoreFile.asp?", ""},
    };
    for (const auto &c : cases) {
        const std::optional<QUrl> url = PictureUrl(kBase, QString::fromUtf8(c.src));
        if (*c.expected) {
            // ASSERT_TRUE returns from the whole test on failure, so later cases don't run. It
            // also stops the dereference of an empty optional on the next line.
            ASSERT_TRUE(url.has_value()) << c.src;
            // Both sides pass through QUrl, so the strings are compared in QUrl's normalized form
            // rather than as written.
            EXPECT_EQ(url->toString(), QUrl(QString::fromUtf8(c.expected)).toString()) << c.src;
        } else {
            EXPECT_FALSE(url.has_value()) << c.src;
        }
    }
}
