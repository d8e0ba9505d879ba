/*
 * Shows a prepared document one page at a time, with a toolbar for paging, zooming and asking for
 * printing or closing. PreviewWidget holds the shared document, the 1-based current page (0 when
 * there is none) and a zoom factor. Every change funnels through updateState, which hands PageView
 * the current page and the scale zoom × screen pixels per point, then syncs the spin box, page
 * label and navigation actions. PageView fixes its own size to the scaled page plus a border
 * inside a non-resizable scroll area and paints the page through renderPage.
 */
#include "platform/report/previewwidget.h"

#include "platform/report/painterrenderer.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

namespace report {

// Paints one page at a scale; the scroll area around it scrolls.
class PageView : public QWidget
{
public:
    explicit PageView(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("pageView"));
    }

    // The page pointer points into the document PreviewWidget holds, and it is not owned here.
    // Example: a 595-point-wide page at scale 1.5 gives ceil(892.5) + 20 = 913 pixels. A null page
    // gives 0×0.
    void setPage(const Page *page, qreal scale)
    {
        m_page = page;
        m_scale = scale;
        const QSize size = page ? QSize(qCeil(page->size.width() * scale) + 2 * kBorder,
                                        qCeil(page->size.height() * scale) + 2 * kBorder)
                                : QSize(0, 0);
        setFixedSize(size);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Dark));
        if (!m_page)
            return;
        const QRectF paper(kBorder, kBorder, m_page->size.width() * m_scale,
                           m_page->size.height() * m_scale);
        painter.fillRect(paper, Qt::white);
        painter.translate(paper.topLeft());
        // After translating to the paper corner, the clip keeps drawing inside the white paper so
        // it never spills into the dark border.
        painter.setClipRect(QRectF(QPointF(0, 0), paper.size()));
        renderPage(painter, *m_page, m_scale);
    }

private:
    static constexpr int kBorder = 10;
    const Page *m_page = nullptr;
    qreal m_scale = 1;
};

PreviewWidget::PreviewWidget(QWidget *parent) : QWidget(parent)
{
    buildUi();
    updateState();
}

PreviewWidget::~PreviewWidget() = default;

void PreviewWidget::buildUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    // Creates a toolbar action with an object name and connects its triggered signal to the given
    // callable.
    auto addAction = [this](const char *name, const QString &text, auto slot) {
        QAction *action = m_toolBar->addAction(text);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    m_actFirst = addAction("actFirst", tr("First"), [this] { setCurrentPage(1); });
    // Prior and Next may ask for a page outside the document; setCurrentPage clamps it.
    m_actPrior = addAction("actPrior", tr("Prior"), [this] { setCurrentPage(m_page - 1); });
    m_spnPage = new QSpinBox(m_toolBar);
    m_spnPage->setObjectName(QStringLiteral("spnPage"));
    m_toolBar->addWidget(m_spnPage);
    m_lblPages = new QLabel(m_toolBar);
    m_lblPages->setObjectName(QStringLiteral("lblPages"));
    m_toolBar->addWidget(m_lblPages);
    m_actNext = addAction("actNext", tr("Next"), [this] { setCurrentPage(m_page + 1); });
    m_actLast = addAction("actLast", tr("Last"), [this] { setCurrentPage(pageCount()); });
    m_actFirst->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Home));
    m_actPrior->setShortcut(QKeySequence::MoveToPreviousPage);
    m_actNext->setShortcut(QKeySequence::MoveToNextPage);
    m_actLast->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_End));
    // The shortcuts work wherever the focus is inside the widget.
    for (QAction *action : {m_actFirst, m_actPrior, m_actNext, m_actLast}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // Adding the actions to the preview widget itself, not only to the toolbar, makes the
        // widget-with-children context cover the scroll area as well.
        QWidget::addAction(action);
    }
    m_toolBar->addSeparator();
    // Each step multiplies or divides by 1.25. Example: from 100 %, two Zoom Out clicks give 64 %.
    // setZoom clamps the result.
    QAction *zoomOut = addAction("actZoomOut", tr("Zoom Out"), [this] { setZoom(m_zoom / 1.25); });
    QAction *zoomIn = addAction("actZoomIn", tr("Zoom In"), [this] { setZoom(m_zoom * 1.25); });
    zoomOut->setShortcut(QKeySequence::ZoomOut);
    zoomIn->setShortcut(QKeySequence::ZoomIn);
    for (QAction *action : {zoomOut, zoomIn}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        QWidget::addAction(action);
    }
    addAction("actPageWidth", tr("Page Width"), [this] { fitPageWidth(); });
    addAction("actWholePage", tr("Whole Page"), [this] { fitWholePage(); });
    m_toolBar->addSeparator();
    addAction("actPrint", tr("Print"), [this] { emit printRequested(); });
    addAction("actClose", tr("Close"), [this] { emit closeRequested(); });
    connect(m_spnPage, &QSpinBox::valueChanged, this, [this](int page) {
        // updateState changes the spin box with signals blocked, so this only reacts to the user.
        // The guard skips the page that is already shown.
        if (page != m_page)
            setCurrentPage(page);
    });

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    m_scrollArea->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scrollArea->setBackgroundRole(QPalette::Dark);
    m_view = new PageView(m_scrollArea);
    m_scrollArea->setWidget(m_view);
    // The view keeps its fixed size, and the scroll area scrolls it rather than stretching it.
    m_scrollArea->setWidgetResizable(false);

    layout->addWidget(m_toolBar);
    layout->addWidget(m_scrollArea, 1);
}

void PreviewWidget::setDocument(std::shared_ptr<const Document> document)
{
    m_document = std::move(document);
    // A new document starts on page 1, or on 0 when it is null or empty. The zoom is kept, and the
    // signal is sent even if the page number did not change.
    m_page = pageCount() > 0 ? 1 : 0;
    updateState();
    emit currentPageChanged(m_page);
}

void PreviewWidget::clear()
{
    setDocument(nullptr);
}

int PreviewWidget::pageCount() const
{
    return m_document ? m_document->pageCount() : 0;
}

void PreviewWidget::setCurrentPage(int page)
{
    if (pageCount() == 0)
        return;
    // With no pages this is a no-op. Otherwise the request is clamped, and moving to the page
    // already shown sends no signal. A new page starts scrolled to the top.
    page = std::clamp(page, 1, pageCount());
    if (page == m_page)
        return;
    m_page = page;
    updateState();
    m_scrollArea->verticalScrollBar()->setValue(0);
    emit currentPageChanged(m_page);
}

void PreviewWidget::setZoom(qreal zoom)
{
    // The zoom is kept between 10 % and 800 %.
    m_zoom = std::clamp(zoom, 0.1, 8.0);
    updateState();
}

qreal PreviewWidget::screenScale() const
{
    // Screen pixels per point at 100 %: only the display scale, never the report's layout.
    return logicalDpiX() / 72.0;
}

void PreviewWidget::fitPageWidth()
{
    if (m_page == 0)
        return;
    const Page &page = m_document->pages[size_t(m_page - 1)];
    const qreal available = m_scrollArea->viewport()->width() - 24;
    // 24 pixels are held back from the viewport, more than the view's 2 × 10 border. Example: a
    // 1000-pixel viewport, a 595-point page and 96 dpi give 976 / (595 × 1.333) ≈ 1.23.
    setZoom(available / (page.size.width() * screenScale()));
}

void PreviewWidget::fitWholePage()
{
    if (m_page == 0)
        return;
    const Page &page = m_document->pages[size_t(m_page - 1)];
    const QSize viewport = m_scrollArea->viewport()->size() - QSize(24, 24);
    // Takes the smaller of the width and height ratios so the whole page fits in both directions.
    setZoom(std::min(viewport.width() / (page.size.width() * screenScale()),
                     viewport.height() / (page.size.height() * screenScale())));
}

void PreviewWidget::updateState()
{
    const int count = pageCount();
    m_view->setPage(m_page > 0 ? &m_document->pages[size_t(m_page - 1)] : nullptr,
                    m_zoom * screenScale());
    {
        // The blocker stops setRange and setValue from firing valueChanged back into
        // setCurrentPage.
        const QSignalBlocker blocker(m_spnPage);
        // For an empty document the range is 0..0, so the value 0 still fits.
        m_spnPage->setRange(count > 0 ? 1 : 0, count);
        m_spnPage->setValue(m_page);
    }
    m_lblPages->setText(tr(" of %1 ").arg(count));
    // The navigation actions are enabled only when there is a page to move to in that direction.
    m_actFirst->setEnabled(m_page > 1);
    m_actPrior->setEnabled(m_page > 1);
    m_actNext->setEnabled(m_page < count);
    m_actLast->setEnabled(m_page < count);
}

} // namespace report
