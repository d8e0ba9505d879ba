#pragma once

// Shows a prepared report page by page with zoom and page navigation; windows embed it.

#include "platform/report/document.h"

#include <QWidget>

#include <memory>

class QAction;
class QLabel;
class QScrollArea;
class QSpinBox;
class QToolBar;

namespace report {

class PageView;

// A tool bar (objectName "toolBar") with the actions actFirst, actPrior, actNext, actLast,
// actZoomIn, actZoomOut, actPageWidth, actWholePage, actPrint and actClose, a page number box
// "spnPage", and the page view "pageView" in a scroll area "scrollArea". Print and Close only
// signal; the window that embeds the widget decides what they do and may hide them or add its
// own buttons to the tool bar.
class PreviewWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PreviewWidget(QWidget *parent = nullptr);
    ~PreviewWidget() override;

    void setDocument(std::shared_ptr<const Document> document);
    std::shared_ptr<const Document> document() const { return m_document; }
    void clear();

    int pageCount() const;
    int currentPage() const { return m_page; } // 1-based; 0 without pages
    void setCurrentPage(int page);

    qreal zoom() const { return m_zoom; } // 1.0 = the page at its printed size
    void setZoom(qreal zoom);
    void fitPageWidth();
    void fitWholePage();

    QToolBar *toolBar() const { return m_toolBar; }

signals:
    void currentPageChanged(int page);
    void printRequested();
    void closeRequested();

private:
    void buildUi();
    void updateState();
    qreal screenScale() const;

    std::shared_ptr<const Document> m_document;
    int m_page = 0;
    qreal m_zoom = 1.0;
    QToolBar *m_toolBar = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    PageView *m_view = nullptr;
    QSpinBox *m_spnPage = nullptr;
    QLabel *m_lblPages = nullptr;
    QAction *m_actFirst = nullptr;
    QAction *m_actPrior = nullptr;
    QAction *m_actNext = nullptr;
    QAction *m_actLast = nullptr;
};

} // namespace report
