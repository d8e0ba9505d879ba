// The preview widget: page navigation and zoom, driven through its tool bar.

#include "platform/report/previewwidget.h"

#include <QAction>
#include <QApplication>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>

using report::Document;
using report::Page;
using report::PreviewWidget;
using report::TextItem;

// Drives a PreviewWidget only through children it finds by object name (actions, the page spin
// box, the scroll area and the page view), and checks page numbers, zoom, painting and signals.
// Page numbers are 1-based, and 0 means no document is shown. Every test that navigates first
// calls setDocument with threePages. The print and close actions are only checked to emit their
// signals.
class tst_report_preview : public QObject
{
    Q_OBJECT

private:
    // Pages 1 and 2 are 612 by 792 and page 3 is 792 by 612, so the last-page check can tell
    // orientation from the view's shape. Each page has one text line whose box starts 36 units in
    // from the top left, which is where zoomResizesThePage looks for dark pixels.
    static std::shared_ptr<Document> threePages()
    {
        auto doc = std::make_shared<Document>();
        for (int i = 1; i <= 3; ++i) {
            Page page;
            page.size = QSizeF(i == 3 ? 792 : 612, i == 3 ? 612 : 792);
            TextItem t;
            t.rect = QRectF(36, 36, 200, 14);
            t.lines = QStringList{QStringLiteral("Page %1").arg(i)};
            page.items.push_back(t);
            doc->pages.push_back(page);
        }
        return doc;
    }

    // The callers use the result without a null check, so every name passed here must match an
    // action's object name in the widget.
    static QAction *action(PreviewWidget &w, const char *name)
    {
        return w.findChild<QAction *>(QLatin1String(name));
    }

private slots:
    void navigatesPages()
    {
        PreviewWidget w;
        w.resize(800, 600);
        w.show();
        QCOMPARE(w.currentPage(), 0);
        QVERIFY(!action(w, "actNext")->isEnabled());

        // The spy is attached before setDocument so that the jump from 0 to page 1 is counted.
        // That jump, actNext (1 to 2), actLast (2 to 3) and the spin box (3 to 1) make the four
        // emissions checked below. actPrior on page 1 adds none.
        QSignalSpy spy(&w, &PreviewWidget::currentPageChanged);
        w.setDocument(threePages());
        QCOMPARE(w.currentPage(), 1);
        auto *spnPage = w.findChild<QSpinBox *>(QStringLiteral("spnPage"));
        QVERIFY(spnPage);
        QCOMPARE(spnPage->maximum(), 3);
        QVERIFY(!action(w, "actFirst")->isEnabled());
        QVERIFY(!action(w, "actPrior")->isEnabled());

        action(w, "actNext")->trigger();
        QCOMPARE(w.currentPage(), 2);
        QCOMPARE(spnPage->value(), 2);
        action(w, "actLast")->trigger();
        QCOMPARE(w.currentPage(), 3);
        QVERIFY(!action(w, "actNext")->isEnabled());
        spnPage->setValue(1);
        QCOMPARE(w.currentPage(), 1);
        action(w, "actPrior")->trigger(); // stays on the first page
        QCOMPARE(w.currentPage(), 1);
        QCOMPARE(spy.count(), 4);

        // Page Down and Page Up move through the pages while the widget has the focus.
        w.activateWindow();
        // The key clicks are sent to the scroll area, which must hold the focus, so the test first
        // waits until the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.findChild<QWidget *>(QStringLiteral("scrollArea"))->setFocus();
        QTest::keyClick(w.findChild<QWidget *>(QStringLiteral("scrollArea")), Qt::Key_PageDown);
        QCOMPARE(w.currentPage(), 2);
        QTest::keyClick(w.findChild<QWidget *>(QStringLiteral("scrollArea")), Qt::Key_PageUp);
        QCOMPARE(w.currentPage(), 1);

        w.clear();
        QCOMPARE(w.currentPage(), 0);
        QCOMPARE(w.pageCount(), 0);
    }

    void zoomResizesThePage()
    {
        PreviewWidget w;
        w.resize(800, 600);
        w.show();
        w.setDocument(threePages());
        auto *view = w.findChild<QWidget *>(QStringLiteral("pageView"));
        QVERIFY(view);
        // The page is painted: white paper with the dark text of its first line.
        const QImage shot = view->grab().toImage();
        // Counts pixels with a gray level below 80 in the left half of the top quarter of the
        // grab, where the text line lands. More than 20 means the text was painted, while the
        // centre pixel must still be pure white paper.
        int dark = 0;
        for (int y = 0; y < shot.height() / 4; ++y)
            for (int x = 0; x < shot.width() / 2; ++x)
                dark += qGray(shot.pixel(x, y)) < 80;
        QVERIFY(dark > 20);
        QCOMPARE(shot.pixel(shot.width() / 2, shot.height() / 2), qRgb(255, 255, 255));
        const int width = view->width();
        // A single zoom-in step must leave the zoom at exactly 1.25 and resize the page view to
        // match, so its width grows.
        action(w, "actZoomIn")->trigger();
        QVERIFY(view->width() > width);
        QCOMPARE(w.zoom(), 1.25);
        // Whole-page mode must fit the page's full height inside the scroll area's viewport.
        action(w, "actWholePage")->trigger();
        auto *area = w.findChild<QScrollArea *>(QStringLiteral("scrollArea"));
        QVERIFY(view->height() <= area->viewport()->height());
        // The landscape page is wider than tall at any zoom.
        action(w, "actLast")->trigger();
        QVERIFY(view->width() > view->height());
    }

    // The widget is never shown and has no document, yet each trigger still emits its signal
    // exactly once.
    void printAndCloseOnlySignal()
    {
        PreviewWidget w;
        QSignalSpy print(&w, &PreviewWidget::printRequested);
        QSignalSpy close(&w, &PreviewWidget::closeRequested);
        action(w, "actPrint")->trigger();
        action(w, "actClose")->trigger();
        QCOMPARE(print.count(), 1);
        QCOMPARE(close.count(), 1);
        QVERIFY(w.findChild<QToolBar *>(QStringLiteral("toolBar")));
    }
};

QTEST_MAIN(tst_report_preview)
#include "tst_report_preview.moc"
