/*
 * Imports one claim's files from the network's claims web site into a work folder. RunImport shows
 * the dialog modally; Go reads the network's site account, signs in through an embedded browser,
 * searches for the RO# and opens its attachments and pictures pages. Each step is a value of
 * m_state, and the end of each requested page load moves it to the next handler. The handlers
 * download the PDF estimate, the text estimate and the pictures with a separate HTTP client that
 * sends the browser's cookies, keeping the paths in m_pdfPath, m_textPath and m_pictures. A run
 * counter, m_run, lets callbacks and downloads of a cancelled or timed-out run see that they are
 * stale. One single-shot timer bounds the whole run.
 */
#include "workflow/frmemitchell.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/frmeditmessages.h"
#include "platform/files/wholefile.h"
#include "platform/net/params.h"
#include "platform/transfer/httpclient.h"
#include "platform/transfer/transfererror.h"
#include "workflow/autoform.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPushButton>
#include <QVBoxLayout>

// At warning level by default, so the qCInfo and qCDebug lines below print only when the category
// is enabled.
Q_LOGGING_CATEGORY(lcClaims, "fendrake.workflow.claims", QtWarningMsg)

namespace {

// The largest file the import takes from the site.
constexpr qint64 kMaxFileBytes = 100 * 1024 * 1024;

// Returns null when there is no main data module or the query gives fewer than four values, as
// with no row for the network. The base URL is trimmed and parsed strictly; StartMitchellImport
// checks its host and scheme.
std::optional<claimssite::Account> ReadNetworkAccount()
{
    TdmMain *dm = dmMain();
    if (!dm)
        return std::nullopt;
    net::Params params;
    params.setValue(QStringLiteral("network_id"), qvUser().NetworkID, net::FieldType::Integer);
    // Row-level security gives a session its own network's row only.
    const QStringList row = dm->QueryRowValueList(
        QStringLiteral("select base_url, organization_code, account_name, account_password "
                       "from nw_claims_site where network_id = :network_id"),
        params);
    if (row.size() < 4)
        return std::nullopt;
    claimssite::Account account;
    account.base = QUrl(row.at(0).trimmed(), QUrl::StrictMode);
    account.organization = row.at(1);
    account.user = row.at(2);
    account.password = row.at(3);
    return account;
}

} // namespace

TfrmEmitchell *frmEmitchell()
{
    return AutoFormInstance<TfrmEmitchell>().data();
}

TfrmEmitchell *TfrmEmitchell::CreateAutoForm(QObject *owner)
{
    return CreateOwnedForm<TfrmEmitchell>(owner);
}

// The dialog owns the cookie jar, and each run replaces it. ReadAccount can be replaced and is
// called at the start of every run. The timer is single-shot and is started per run.
TfrmEmitchell::TfrmEmitchell(QWidget *parent) : QDialog(parent), m_cookies(new QNetworkCookieJar)
{
    setObjectName(QStringLiteral("frmEmitchell"));
    setWindowTitle(QStringLiteral("E-Mitchell Integration"));
    ReadAccount = ReadNetworkAccount;
    tmrTimeout.setObjectName(QStringLiteral("tmrTimeout"));
    tmrTimeout.setSingleShot(true);
    connect(&tmrTimeout, &QTimer::timeout, this, &TfrmEmitchell::tmrTimeoutTimer);
    buildUi();
}

TfrmEmitchell::~TfrmEmitchell()
{
    // The browser (its page, then its profile) goes while the window it reports to is whole.
    m_browser.reset();
}

bool TfrmEmitchell::RunImport(const QString &claimNumber, const QString &workFolder, QWidget *over)
{
    SetClaimNumber(claimNumber);
    SetWorkFolder(workFolder);
    // A form of its own: shown without a parent, the window manager may open it behind the
    // (modal) window it was called from. It belongs to that window while it runs.
    QWidget *parent = over ? over->window() : nullptr;
    // Passing the current window flags keeps it a dialog window; setParent without flags would
    // reset them.
    if (parent)
        setParent(parent, windowFlags());
    const bool ran = exec() == QDialog::Accepted;
    // Detached again so it does not stay a child of that window or get deleted with it.
    if (parent)
        setParent(nullptr, windowFlags());
    return ran;
}

void TfrmEmitchell::buildUi()
{
    m_layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    // Every box starts checked, so all three kinds of file are fetched unless the user unchecks
    // one.
    auto box = [&](const char *name, const QString &caption) {
        auto *b = new QCheckBox(caption);
        b->setObjectName(QLatin1String(name));
        b->setChecked(true);
        top->addWidget(b);
        return b;
    };
    cbxDownloadEstimatePDF =
        box("cbxDownloadEstimatePDF", QStringLiteral("Download Estimate (PDF)"));
    cbxDownloadTextEstimate =
        box("cbxDownloadTextEstimate", QStringLiteral("Download Text Estimate (EST/TXT)"));
    cbxDownloadPictures = box("cbxDownloadPictures", QStringLiteral("Download Pictures"));
    top->addStretch();
    Button1 = new QPushButton(QStringLiteral("Go"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TfrmEmitchell::Button1Click);
    top->addWidget(Button1);
    btnCancel = new QPushButton(QStringLiteral("Cancel"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, &TfrmEmitchell::btnCancelClick);
    top->addWidget(btnCancel);
    m_layout->addLayout(top);

    lblStatus = new QLabel;
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    QFont bold = lblStatus->font();
    bold.setBold(true);
    lblStatus->setFont(bold);
    m_layout->addWidget(lblStatus);
    resize(960, 720);
}

// Creates the browser once and keeps it. A cookie without a domain gets the account's host, so
// cookiesForUrl matches it for the downloads. If creation throws, a message is shown and false is
// returned. The view goes below the status label with stretch 1.
bool TfrmEmitchell::makeBrowser()
{
    if (m_browser)
        return true;
    // The browser's cookies go to the downloads, which run outside it.
    ClaimsBrowser::Events events;
    events.cookieAdded = [this](const QNetworkCookie &c) {
        QNetworkCookie cookie = c;
        if (cookie.domain().isEmpty())
            cookie.setDomain(m_account.base.host());
        m_cookies->insertCookie(cookie);
    };
    events.cookieRemoved = [this](const QNetworkCookie &c) { m_cookies->deleteCookie(c); };
    events.loadingChanged = [this](const ClaimsBrowser::Loading &info) {
        WebBrowser1LoadingChanged(info);
    };
    try {
        m_browser = ClaimsBrowser::Create(std::move(events));
    } catch (const std::exception &e) {
        formMessages().error(this, windowTitle(), QString::fromUtf8(e.what()));
        return false;
    }
    WebBrowser1 = m_browser->view();
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    m_layout->addWidget(WebBrowser1, 1);
    return true;
}

void TfrmEmitchell::setVisible(bool visible)
{
    // A new showing is a new claim, readied before the window is on the screen: the page
    // draws with OpenGL, and its drawing widget, put in at the browser's first load, has the
    // window it lands in made anew as an OpenGL one. Done to a window that is showing, the
    // new one is shown before it is made modal and is then never the application's modal
    // window (on X11), so the window it was opened from stays the modal one.
    if (visible && !isVisible())
        readyShowing();
    QDialog::setVisible(visible);
}

void TfrmEmitchell::readyShowing()
{
    // A run in progress keeps its results and page.
    if (m_state != stIdle && m_state != stDone)
        return;
    // Nothing of an earlier run is handed on.
    m_pictures.clear();
    m_pdfPath.clear();
    m_textPath.clear();
    m_state = stIdle;
    setStatus(QString());
    makeBrowser();
    leavePage();
}

void TfrmEmitchell::leavePage()
{
    // Loading the blank page also ends a load still running; a separate stop would arrive
    // late and could end the next load instead.
    if (!m_browser)
        return;
    // Cleared when the blank page's load ends; until then sign-in waits (see m_signInPending).
    m_blankLoading = true;
    m_browser->load(QUrl(QStringLiteral("about:blank")));
}

void TfrmEmitchell::Button1Click()
{
    StartMitchellImport();
}

void TfrmEmitchell::btnCancelClick()
{
    reject();
}

// The Cancel button and the dialog's Escape key both end here. During a run, bumping m_run makes
// stillRunning false for any pending page callback or download loop. The page is left, the current
// download is cancelled, and finish(false) rejects the dialog. Otherwise the dialog simply closes.
void TfrmEmitchell::reject()
{
    if (m_state != stIdle && m_state != stDone) {
        // A cancelled run hands nothing on.
        ++m_run;
        leavePage();
        if (m_download)
            m_download->cancel();
        m_pictures.clear();
        m_pdfPath.clear();
        m_textPath.clear();
        setStatus(QString());
        finish(false);
        return;
    }
    QDialog::reject();
}

// All checks come before any state changes, so a refused start leaves the dialog idle and usable.
// The account needs a host and an http or https scheme. mkpath also succeeds for a folder that
// already exists.
void TfrmEmitchell::StartMitchellImport()
{
    if (m_state != stIdle && m_state != stDone)
        return;
    m_pdfPath.clear();
    m_textPath.clear();
    m_pictures.clear();
    m_pictureCounter = 0;
    m_workFolderId.clear();

    std::optional<claimssite::Account> account;
    try {
        account = ReadAccount ? ReadAccount() : std::nullopt;
    } catch (const std::exception &e) {
        formMessages().error(this, windowTitle(), QString::fromUtf8(e.what()));
        return;
    }
    const QString scheme = account ? account->base.scheme().toLower() : QString();
    if (!account || account->base.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        formMessages().error(this, windowTitle(),
                             QStringLiteral("No claims site account is set up for your network."));
        return;
    }
    if (m_workFolder.isEmpty() || !QDir().mkpath(m_workFolder)) {
        formMessages().error(this, windowTitle(),
                             QStringLiteral("The folder for the downloads cannot be created."));
        return;
    }
    if (!makeBrowser())
        return;
    m_account = *account;
    ++m_run;
    m_state = stSigningIn;
    for (QWidget *w : std::initializer_list<QWidget *>{
             Button1, cbxDownloadEstimatePDF, cbxDownloadTextEstimate, cbxDownloadPictures})
        w->setEnabled(false);
    // A fresh jar and cleared browser cookies, so no session of an earlier run carries into this
    // sign-in.
    m_cookies.reset(new QNetworkCookieJar);
    m_browser->deleteAllCookies();
    setStatus(QStringLiteral("Logging into eMitchell..."));
    // A single deadline for the whole run, not for each page.
    tmrTimeout.start(TimeoutSeconds * 1000);
    qCInfo(lcClaims) << "import of a claim from" << m_account.base.host();
    // The site is asked for only once the blank page of the showing has loaded.
    if (m_blankLoading)
        m_signInPending = true;
    else
        signIn();
}

void TfrmEmitchell::signIn()
{
    m_signInPending = false;
    postForm(claimssite::SignInUrl(m_account.base), claimssite::SignInForm(m_account));
}

void TfrmEmitchell::navigate(const QUrl &url)
{
    // Marks a load as requested by the run; only the end of such a load moves the state on.
    m_awaitingLoad = true;
    m_browser->load(url);
}

void TfrmEmitchell::postForm(const QUrl &url, const QByteArray &form)
{
    m_awaitingLoad = true;
    m_browser->post(url, form);
}

void TfrmEmitchell::WebBrowser1LoadingChanged(const ClaimsBrowser::Loading &info)
{
    qCDebug(lcClaims) << "state" << m_state << "load" << int(info.status) << info.url.path();
    // Only the end of the top frame's load of the page the run asked for moves it on; the
    // blank page of the showing, frames and stopped loads do not. (A load that replaces one
    // still running reports no start of its own, so the end is what counts.)
    if (info.status == ClaimsBrowser::LoadStatus::Started)
        return;
    if (info.url == QUrl(QStringLiteral("about:blank"))) {
        m_blankLoading = false;
        if (m_signInPending && m_state == stSigningIn)
            signIn();
        return;
    }
    // Stopped loads and loads the run did not request are ignored. Clearing the flag first means a
    // second end report for the same request does nothing.
    if (info.status == ClaimsBrowser::LoadStatus::Stopped || !m_awaitingLoad)
        return;
    m_awaitingLoad = false;
    if (info.status == ClaimsBrowser::LoadStatus::Failed) {
        const bool http = info.httpStatus;
        qCWarning(lcClaims) << "page failed:" << info.url.path() << (http ? "HTTP status" : "error")
                            << info.errorCode;
        // A 401 or 403 during sign-in reads as a refused account. Any other failure names the
        // page, for example a 500 on the search page gives "did not deliver the page /path (HTTP
        // status 500)". Either way the run ends accepted.
        if (m_state == stSigningIn && http && (info.errorCode == 401 || info.errorCode == 403)) {
            tell(QStringLiteral("The claims site refused the sign-in of your network's "
                                "account."));
        } else {
            tell(QStringLiteral("The claims site did not deliver the page %1 (%2 %3).")
                     .arg(info.url.path(),
                          http ? QStringLiteral("HTTP status") : QStringLiteral("error"))
                     .arg(info.errorCode));
        }
        finish(true);
        return;
    }
    // The HTML arrives later. The captured run number drops it if the run was cancelled or timed
    // out meanwhile.
    const quint64 run = m_run;
    GetDocumentHtml([this, run](const QString &html) {
        if (stillRunning(run))
            DocumentComplete(html);
    });
}

// With no browser the callback gets an empty page at once.
void TfrmEmitchell::GetDocumentHtml(const std::function<void(const QString &)> &done)
{
    if (!m_browser) {
        done(QString());
        return;
    }
    m_browser->toHtml(done);
}

void TfrmEmitchell::DocumentComplete(const QString &html)
{
    // Idle and Done take no page.
    switch (m_state) {
    case stSigningIn:
        handleSignedIn(html);
        break;
    case stSearching:
        handleSearch(html);
        break;
    case stAttachments:
        handleAttachments(html);
        break;
    case stPictures:
        handlePictures(html);
        break;
    default:
        break;
    }
}

void TfrmEmitchell::handleSignedIn(const QString &html)
{
    // The sign-in is judged by the page: a password field still on it means the login form came
    // back.
    if (claimssite::HasPasswordField(html)) {
        tell(QStringLiteral("The claims site refused the sign-in of your network's account."));
        finish(true);
        return;
    }
    setStatus(QStringLiteral("Searching for RO# ") + m_claimNumber);
    m_state = stSearching;
    navigate(claimssite::SearchUrl(m_account.base, m_claimNumber, QDate::currentDate()));
}

void TfrmEmitchell::handleSearch(const QString &html)
{
    // No work folder id means the RO# was not found; the run ends accepted with nothing
    // downloaded.
    m_workFolderId = claimssite::FindWorkFolderId(html);
    if (m_workFolderId.isEmpty()) {
        m_state = stDone;
        tell(QStringLiteral("Did not find RO# ") + m_claimNumber);
        finish(true);
        return;
    }
    setStatus(QStringLiteral("Listing attachments..."));
    m_state = stAttachments;
    navigate(claimssite::AttachmentsUrl(m_account.base, m_workFolderId));
}

// Downloads run one after another inside this handler. After each one the run is checked again,
// since a cancel or the timeout may have ended it meanwhile. A missing file is reported and the
// run goes on.
void TfrmEmitchell::handleAttachments(const QString &html)
{
    const quint64 run = m_run;
    if (cbxDownloadEstimatePDF->isChecked()) {
        const QString name = claimssite::FindPdfEstimate(html);
        if (!name.isEmpty()) {
            setStatus(QStringLiteral("Downloading PDF estimate..."));
            m_pdfPath = downloadEstimate(name, name);
        } else {
            tell(QStringLiteral("Did not find PDF Estimate."));
        }
        if (!stillRunning(run))
            return;
    }
    if (cbxDownloadTextEstimate->isChecked()) {
        const QString name = claimssite::FindTextEstimate(html);
        if (!name.isEmpty()) {
            setStatus(QStringLiteral("Downloading Text estimate..."));
            QString local = name;
            // The local name swaps ".est" for ".txt", for example E01.est is saved as E01.txt. The
            // replace is case-sensitive, so E01.EST keeps its name.
            m_textPath =
                downloadEstimate(name, local.replace(QLatin1String(".est"), QLatin1String(".txt")));
        } else {
            tell(QStringLiteral("Did not find Text Estimate."));
        }
        if (!stillRunning(run))
            return;
    }
    setStatus(QStringLiteral("Listing pictures..."));
    m_state = stPictures;
    navigate(claimssite::PicturesUrl(m_account.base, m_workFolderId));
}

QString TfrmEmitchell::downloadEstimate(const QString &fileName, const QString &localName)
{
    // Returns the local path, or an empty string when the download failed, so an empty m_pdfPath
    // or m_textPath means no file.
    const QString path = localPath(localName);
    const QUrl url =
        claimssite::EstimateUrl(m_account.base, fileName, m_account.organization, m_workFolderId);
    return DownloadUrlToFile(url, path) ? path : QString();
}

void TfrmEmitchell::handlePictures(const QString &html)
{
    const quint64 run = m_run;
    if (cbxDownloadPictures->isChecked()) {
        setStatus(QStringLiteral("Downloading pictures..."));
        m_pictureCounter = 0;
        // The counter advances for every source, even refused or failed ones, so names can have
        // gaps. If the second picture is refused, the files are Photo_1.jpg and Photo_3.jpg. Only
        // written files go into m_pictures.
        for (const QString &src : claimssite::FindPictureSources(html)) {
            ++m_pictureCounter;
            const QString path = localPath(QStringLiteral("Photo_%1.jpg").arg(m_pictureCounter));
            setStatus(QStringLiteral("Downloading picture #%1").arg(m_pictureCounter));
            const std::optional<QUrl> url = claimssite::PictureUrl(m_account.base, src);
            if (!url) {
                qCWarning(lcClaims) << "picture" << m_pictureCounter
                                    << "refused: its address leads away from the site";
                continue;
            }
            const bool ok = DownloadUrlToFile(*url, path);
            if (!stillRunning(run))
                return;
            if (ok)
                m_pictures.append(path);
        }
    }
    m_state = stDone;
    setStatus(QString());
    finish(true);
}

// Only valid http or https URLs are fetched. The jar's cookies for the URL are joined as
// name=value pairs separated by "; ". The body is capped at kMaxFileBytes. Any status other than
// 200 fails.
bool TfrmEmitchell::DownloadUrlToFile(const QUrl &url, const QString &localPath)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    transfer::HttpClient::Settings settings;
    settings.maxBytes = kMaxFileBytes;
    QByteArrayList cookies;
    for (const QNetworkCookie &c : m_cookies->cookiesForUrl(url))
        cookies.append(c.name() + '=' + c.value());
    settings.cookies = cookies.join("; ");
    auto client = std::make_unique<transfer::HttpClient>(settings);
    // Lets reject and the timeout cancel this download; a cancelled get returns false without a
    // warning.
    m_download = client.get();
    transfer::HttpClient::Reply reply;
    try {
        reply = client->get(url);
    } catch (const transfer::Cancelled &) {
        return false;
    } catch (const std::exception &e) {
        qCWarning(lcClaims) << "download of" << url.path() << "failed:" << e.what();
        return false;
    }
    if (reply.status != 200) {
        qCWarning(lcClaims) << "download of" << url.path() << "answered" << reply.status;
        return false;
    }
    QString error;
    if (!files::WriteWholeFile(localPath, reply.body, &error)) {
        qCWarning(lcClaims) << "cannot write" << localPath << error;
        return false;
    }
    return true;
}

// Ends the run like a cancel, but keeps what was downloaded and finishes accepted, so RunImport
// reports it ran.
void TfrmEmitchell::tmrTimeoutTimer()
{
    if (m_state == stIdle || m_state == stDone)
        return;
    ++m_run;
    leavePage();
    if (m_download)
        m_download->cancel();
    m_state = stDone;
    setStatus(QString());
    // What arrived before stays for the caller.
    tell(QStringLiteral("The claims site did not finish within %1 seconds; the import was "
                        "stopped.")
             .arg(TimeoutSeconds));
    finish(true);
}

// Every end of a run passes through here. It clears the load flags, stops the deadline and enables
// the controls again before the dialog closes.
void TfrmEmitchell::finish(bool accepted)
{
    m_state = stDone;
    m_awaitingLoad = false;
    m_signInPending = false;
    tmrTimeout.stop();
    for (QWidget *w : std::initializer_list<QWidget *>{
             Button1, cbxDownloadEstimatePDF, cbxDownloadTextEstimate, cbxDownloadPictures})
        w->setEnabled(true);
    if (accepted)
        QDialog::accept();
    else
        QDialog::reject();
}

void TfrmEmitchell::tell(const QString &text)
{
    // Pauses the deadline while the modal message is open and restarts it with what was left, at
    // least 1 ms, so the user's reading time is not counted. If the run ended meanwhile, the timer
    // stays stopped.
    const bool running = tmrTimeout.isActive();
    const int remaining = tmrTimeout.remainingTime();
    tmrTimeout.stop();
    formMessages().error(this, windowTitle(), text);
    if (running && m_state != stDone && m_state != stIdle)
        tmrTimeout.start(std::max(remaining, 1));
}

void TfrmEmitchell::setStatus(const QString &text)
{
    lblStatus->setText(text);
    // repaint draws at once, so the text shows even while a download keeps the handler busy.
    lblStatus->repaint();
}

bool TfrmEmitchell::stillRunning(quint64 run) const
{
    // True only for the current run, and only while that run has neither ended nor gone idle.
    return run == m_run && m_state != stIdle && m_state != stDone;
}

QString TfrmEmitchell::localPath(const QString &fileName) const
{
    // Names a file inside the work folder; the folder was created when the run started.
    return QDir(m_workFolder).filePath(fileName);
}
