/*
 * Writes moments of the start to the start log category by watching paint events. FirstPaint
 * filters the events of one widget, logs its text at the first paint and then removes and deletes
 * itself. FirstListPaint filters the events of the whole application until the viewport of the
 * active list's grid paints while its dataset is open; it then logs the caption and the row count
 * and deletes itself. Each watcher is a child of the widget or main window it watches, so it goes
 * with it. The public functions create watchers only while the category logs info.
 */
#include "app/startmarks.h"

#include "app/startsequence.h"
#include "frame/frmmainbase.h"
#include "frame/frmmdichilddata.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"

#include <QApplication>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

namespace {

// Writes its mark once, at the first paint of its widget, and goes.
class FirstPaint : public QObject
{
public:
    FirstPaint(QWidget *widget, const char *what) : QObject(widget), m_what(what)
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            qCInfo(lcAppStart) << m_what;
            watched->removeEventFilter(this);
            deleteLater();
        }
        // Returning false lets the paint still reach the widget; the filter only observes.
        return false;
    }

private:
    const char *m_what;
};

// Watches paints in the whole program until the active list's grid paints its rows.
class FirstListPaint : public QObject
{
public:
    explicit FirstListPaint(TfrmMainBase *main) : QObject(main), m_main(main)
    {
        qApp->installEventFilter(this);
    }
    // Removing the application-wide filter here is what stops the watching once deleteLater runs.
    ~FirstListPaint() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !m_main)
            return false;
        QMdiSubWindow *sub = m_main->mdiArea->activeSubWindow();
        auto *list = sub ? qobject_cast<TfrmMDIChildData *>(sub->widget()) : nullptr;
        // Paints of other widgets, or of the grid before its dataset is open, are skipped, so the
        // mark waits for a grid with its rows read.
        if (!list || !list->gridMain || watched != list->gridMain->viewport() ||
            !list->adsMaster->isActive())
            return false;
        qCInfo(lcAppStart).noquote() << "first list shown:" << list->windowTitle() + u','
                                     << list->adsMaster->recordCount() << "rows";
        deleteLater();
        return false;
    }

private:
    QPointer<TfrmMainBase> m_main;
};

} // namespace

bool startmarks::Enabled()
{
    return lcAppStart().isInfoEnabled();
}

void startmarks::MarkFirstPaint(QWidget *widget, const char *what)
{
    if (widget && Enabled())
        new FirstPaint(widget, what);
}

void startmarks::MarkFirstListPaint(TfrmMainBase *main)
{
    if (main && Enabled())
        new FirstListPaint(main);
}
