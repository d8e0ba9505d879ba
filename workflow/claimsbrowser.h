#pragma once

// The embedded browser of the claims-site import. The web engine behind it is large: linked
// into the program it would be loaded, with the libraries it needs, at every start, and it
// would have the application make an OpenGL context before the first window (together more
// than half of the time to the login dialog). It lives in a module of its own,
// libfk_claimsbrowser.so beside the program, loaded the first time a browser is made. The
// module implements this interface; everything here is inline, so that the module needs
// nothing of the program.

#include <QByteArray>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

class ClaimsBrowser
{
public:
    enum class LoadStatus
    {
        Started,
        Stopped,
        Succeeded,
        Failed,
    };
    // A change of the top frame's load.
    struct Loading
    {
        LoadStatus status = LoadStatus::Started;
        QUrl url;
        bool httpStatus = false; // a failure's code is an HTTP status (else the network's error)
        int errorCode = 0;
    };
    // What the browser tells its owner, in the GUI thread.
    struct Events
    {
        std::function<void(const Loading &)> loadingChanged;
        std::function<void(const QNetworkCookie &)> cookieAdded;
        std::function<void(const QNetworkCookie &)> cookieRemoved;
    };

    // Loads the module once and makes a browser with a profile of its own, kept in memory
    // only (no cookie reaches the disk). Throws std::runtime_error with the text for the user
    // when the module cannot be loaded.
    static std::unique_ptr<ClaimsBrowser> Create(Events events);

    ClaimsBrowser() = default;
    ClaimsBrowser(const ClaimsBrowser &) = delete;
    ClaimsBrowser &operator=(const ClaimsBrowser &) = delete;
    // The page goes before its profile; the widget too, wherever it was put.
    virtual ~ClaimsBrowser() = default;

    // The widget showing the page; its owner puts it into a layout.
    virtual QWidget *view() = 0;
    virtual void load(const QUrl &url) = 0;
    // Posts form (application/x-www-form-urlencoded) to url.
    virtual void post(const QUrl &url, const QByteArray &form) = 0;
    // The HTML of the page, handed to done once the browser has it.
    virtual void toHtml(const std::function<void(const QString &)> &done) = 0;
    virtual void deleteAllCookies() = 0;
};

// The module's one entry, an extern "C" function of this name and type: a new browser,
// owned by the caller. The name carries the interface's version: a module left from another
// version of the program (an update replaces the program file) is then refused, never called
// with another class layout. Any change to ClaimsBrowser or its Events raises it.
using FkClaimsBrowserFactory = ClaimsBrowser *(*)(ClaimsBrowser::Events events);
#define FK_CLAIMS_BROWSER_ENTRY fk_claims_browser_create_1
// The entry's name as the loader looks it up.
#define FK_CLAIMS_BROWSER_FACTORY FK_CLAIMS_BROWSER_NAME(FK_CLAIMS_BROWSER_ENTRY)
#define FK_CLAIMS_BROWSER_NAME(entry) FK_CLAIMS_BROWSER_NAME_I(entry)
#define FK_CLAIMS_BROWSER_NAME_I(entry) #entry
