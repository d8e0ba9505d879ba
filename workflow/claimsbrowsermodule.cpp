// The module of the claims-site import's browser (libfk_claimsbrowser.so): the web engine
// behind ClaimsBrowser. Loaded by ClaimsBrowser::Create at the first import of a run.

#include "workflow/claimsbrowser.h"

#include <QPointer>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEngineCookieStore>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

ClaimsBrowser::LoadStatus statusOf(QWebEngineLoadingInfo::LoadStatus status)
{
    switch (status) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        return ClaimsBrowser::LoadStatus::Started;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        return ClaimsBrowser::LoadStatus::Stopped;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        return ClaimsBrowser::LoadStatus::Succeeded;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        break;
    }
    return ClaimsBrowser::LoadStatus::Failed;
}

class WebClaimsBrowser : public ClaimsBrowser
{
public:
    explicit WebClaimsBrowser(Events events) : m_events(std::move(events))
    {
        // A profile of its own, kept in memory only: the session cookie never reaches the
        // disk and every run signs in afresh.
        m_profile = new QWebEngineProfile;
        QWebEngineCookieStore *store = m_profile->cookieStore();
        QObject::connect(store, &QWebEngineCookieStore::cookieAdded, m_profile,
                         [this](const QNetworkCookie &c) {
                             if (m_events.cookieAdded)
                                 m_events.cookieAdded(c);
                         });
        QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, m_profile,
                         [this](const QNetworkCookie &c) {
                             if (m_events.cookieRemoved)
                                 m_events.cookieRemoved(c);
                         });
        m_view = new QWebEngineView;
        auto *page = new QWebEnginePage(m_profile, m_view);
        m_view->setPage(page);
        QObject::connect(page, &QWebEnginePage::loadingChanged, m_profile,
                         [this](const QWebEngineLoadingInfo &info) {
                             if (!m_events.loadingChanged)
                                 return;
                             Loading loading;
                             loading.status = statusOf(info.status());
                             loading.url = info.url();
                             loading.httpStatus =
                                 info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
                             loading.errorCode = info.errorCode();
                             m_events.loadingChanged(loading);
                         });
    }

    ~WebClaimsBrowser() override
    {
        // The page (a child of the view) goes before its profile.
        delete m_view.data();
        delete m_profile;
    }

    QWidget *view() override { return m_view; }

    void load(const QUrl &url) override { m_view->load(url); }

    void post(const QUrl &url, const QByteArray &form) override
    {
        QWebEngineHttpRequest request(url, QWebEngineHttpRequest::Post);
        request.setHeader(QByteArrayLiteral("Content-Type"),
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        request.setPostData(form);
        m_view->load(request);
    }

    void toHtml(const std::function<void(const QString &)> &done) override
    {
        m_view->page()->toHtml(done);
    }

    void deleteAllCookies() override { m_profile->cookieStore()->deleteAllCookies(); }

private:
    Events m_events;
    QWebEngineProfile *m_profile = nullptr;
    QPointer<QWebEngineView> m_view;
};

} // namespace

extern "C" Q_DECL_EXPORT ClaimsBrowser *FK_CLAIMS_BROWSER_ENTRY(ClaimsBrowser::Events events)
{
    // The scene graph that shows the pages draws with OpenGL, as the web engine sets it when
    // it is loaded before the application is made.
    const QSGRendererInterface::GraphicsApi api = QQuickWindow::graphicsApi();
    if (api != QSGRendererInterface::OpenGLRhi && api != QSGRendererInterface::Vulkan)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
    return new WebClaimsBrowser(std::move(events));
}
