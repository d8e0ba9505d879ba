#pragma once

// The menus of the active MDI child shown in the main window's menu bar: each top-level menu
// carries a group index; a child's menu goes in before the first bar menu of a higher group
// and takes the place of bar menus of its own group until another child becomes active.

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace menumerge {

// The group index of a top-level menu, kept on its menu action; -1 when it has none.
void setGroupIndex(QMenu *menu, int groupIndex);
int groupIndex(const QAction *menuAction);

// The menus a window offers to the menu bar: its own QMenus that carry a group index, in
// creation order.
QList<QMenu *> mainMenusOf(const QWidget *window);

} // namespace menumerge

class TMenuMerger : public QObject
{
    Q_OBJECT
public:
    explicit TMenuMerger(QMenuBar *bar, QObject *parent = nullptr);

    // Shows the menus of window in the bar in place of those of the window merged before;
    // nullptr takes them out and restores the bar's own menus.
    void merge(QWidget *window);
    QWidget *mergedWindow() const { return m_window.data(); }

private:
    void unmerge();

    QMenuBar *m_bar;
    QPointer<QWidget> m_window;
    QList<QPointer<QAction>> m_inserted;
    // Bar menus a child's menu of the same group stands in for, with the action they stood
    // before (null: at the end).
    struct Replaced
    {
        QPointer<QAction> action;
        QPointer<QAction> before;
    };
    QList<Replaced> m_replaced;
};
