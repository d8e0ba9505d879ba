#pragma once

// The claims-site import: signs in to the claims site with the network's account, searches
// the claim, and downloads its PDF and text estimates and its pictures into a work folder,
// page by page in an embedded browser. The caller reads the results after the window closed.

#include "workflow/claimsbrowser.h"
#include "workflow/claimssite.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QNetworkCookieJar;
class QPushButton;
class QVBoxLayout;

namespace transfer {
class HttpClient;
}

class TfrmEmitchell : public QDialog
{
    Q_OBJECT
public:
    // The steps of a run.
    enum State
    {
        stIdle = 0,
        stSigningIn = 10,
        stSearching = 20,
        stAttachments = 30,
        stPictures = 40,
        stDone = 50,
    };

    explicit TfrmEmitchell(QWidget *parent = nullptr);
    ~TfrmEmitchell() override;

    // The auto-created form "frmEmitchell"; owner decides its lifetime.
    static TfrmEmitchell *CreateAutoForm(QObject *owner);

    // Set by the caller before showing.
    void SetClaimNumber(const QString &claimNumber) { m_claimNumber = claimNumber; }
    void SetWorkFolder(const QString &folder) { m_workFolder = folder; }
    QString ClaimNumber() const { return m_claimNumber; }
    QString WorkFolder() const { return m_workFolder; }

    // How long a whole run may take before it is ended with a message.
    int TimeoutSeconds = 300;
    // Where the site's account comes from; unset: the network's account on the server.
    std::function<std::optional<claimssite::Account>()> ReadAccount;

    // The results of the last run: full paths of the pictures downloaded, of the PDF and of
    // the text estimate (empty when none). Cleared whenever the window shows.
    const QStringList &Pictures() const { return m_pictures; }
    QString PdfPath() const { return m_pdfPath; }
    QString TextPath() const { return m_textPath; }
    State CurrentState() const { return m_state; }

    // Shows the window modally for the claim, its files going into workFolder, kept above
    // the window over (the caller's); true when a run ended there (its results are then
    // readable), false when the window was closed without one or the run was cancelled.
    bool RunImport(const QString &claimNumber, const QString &workFolder, QWidget *over = nullptr);

    // Clears the results and signs in; the run goes on page by page as each loads.
    void StartMitchellImport();
    // Fetches url into localPath with the browser's session cookies; false on any failure.
    bool DownloadUrlToFile(const QUrl &url, const QString &localPath);
    // The HTML of the page in the browser, handed to done once the browser has it.
    void GetDocumentHtml(const std::function<void(const QString &)> &done);

    // Ends a running run (the results are dropped) and closes the window.
    void reject() override;
    void setVisible(bool visible) override;

    // Components.
    QCheckBox *cbxDownloadEstimatePDF = nullptr;
    QCheckBox *cbxDownloadTextEstimate = nullptr;
    QCheckBox *cbxDownloadPictures = nullptr;
    QPushButton *Button1 = nullptr; // "Go"
    QPushButton *btnCancel = nullptr;
    QLabel *lblStatus = nullptr;
    QWidget *WebBrowser1 = nullptr; // the browser's page, made when the window first shows

    // Handlers.
    void Button1Click();
    void btnCancelClick();

private:
    void buildUi();
    // Clears the results of the last run and has the browser, on the blank page, ready for
    // the window's showing.
    void readyShowing();
    // The browser, made once; false (said to the user) when it cannot be made.
    bool makeBrowser();
    void leavePage();
    void signIn();
    void navigate(const QUrl &url);
    void postForm(const QUrl &url, const QByteArray &form);
    void WebBrowser1LoadingChanged(const ClaimsBrowser::Loading &info);
    void DocumentComplete(const QString &html);
    void handleSignedIn(const QString &html);
    void handleSearch(const QString &html);
    void handleAttachments(const QString &html);
    void handlePictures(const QString &html);
    // The estimate file of the work folder into the work folder; its path, empty on failure.
    QString downloadEstimate(const QString &fileName, const QString &localName);
    void tmrTimeoutTimer();
    // Ends the run: state 50, the buttons back; closes the window unless told otherwise.
    void finish(bool accepted);
    // A message with an OK button; the run's clock stops while it is shown.
    void tell(const QString &text);
    void setStatus(const QString &text);
    bool stillRunning(quint64 run) const;
    QString localPath(const QString &fileName) const;

    QString m_claimNumber;
    QString m_workFolder;
    State m_state = stIdle;
    QString m_workFolderId;
    int m_pictureCounter = 0;
    QStringList m_pictures;
    QString m_pdfPath;
    QString m_textPath;

    claimssite::Account m_account;
    quint64 m_run = 0;            // counts runs, so a late answer of an ended run is ignored
    bool m_awaitingLoad = false;  // a page was asked for and its load has not ended
    bool m_blankLoading = false;  // the blank page of the showing is still loading
    bool m_signInPending = false; // the sign-in waits for that blank page
    QTimer tmrTimeout;
    QVBoxLayout *m_layout = nullptr;
    std::unique_ptr<ClaimsBrowser> m_browser;
    std::unique_ptr<QNetworkCookieJar> m_cookies;
    QPointer<transfer::HttpClient> m_download;
};

// The program's instance, once created.
TfrmEmitchell *frmEmitchell();
