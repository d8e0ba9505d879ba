/*
 * Merges an MDI child's top-level menus into the main menu bar by group index, which is kept as a
 * dynamic property on each menu action. merge first undoes the previous merge. It then takes out
 * the bar's own menus of each child menu's group, remembering their neighbours, and inserts the
 * child's menu ahead of the first higher group. unmerge reverses all of this.
 */
#include "frame/menumerge.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace {

const char *const kGroupIndex = "GroupIndex";

} // namespace

void menumerge::setGroupIndex(QMenu *menu, int groupIndex)
{
    menu->menuAction()->setProperty(kGroupIndex, groupIndex);
}

int menumerge::groupIndex(const QAction *menuAction)
{
    const QVariant v = menuAction ? menuAction->property(kGroupIndex) : QVariant();
    // A menu without the property reads -1, so it never matches a child's group and never becomes
    // the insertion point.
    return v.isValid() ? v.toInt() : -1;
}

QList<QMenu *> menumerge::mainMenusOf(const QWidget *window)
{
    QList<QMenu *> menus;
    if (!window)
        return menus;
    for (QMenu *menu : window->findChildren<QMenu *>(Qt::FindDirectChildrenOnly)) {
        if (groupIndex(menu->menuAction()) >= 0)
            menus.append(menu);
    }
    return menus;
}

TMenuMerger::TMenuMerger(QMenuBar *bar, QObject *parent) : QObject(parent), m_bar(bar) {}

void TMenuMerger::merge(QWidget *window)
{
    // Merging the window that is already merged does nothing, while nullptr always reaches
    // unmerge.
    if (window == m_window && window)
        return;
    unmerge();
    m_window = window;
    if (!window)
        return;
    for (QMenu *menu : menumerge::mainMenusOf(window)) {
        QAction *incoming = menu->menuAction();
        const int group = menumerge::groupIndex(incoming);
        // A bar menu of the same group steps aside while the child's menu is shown.
        const QList<QAction *> current = m_bar->actions();
        for (qsizetype i = 0; i < current.size(); ++i) {
            QAction *own = current.at(i);
            // Menus already inserted from this same window are skipped, so two child menus of one
            // group both stay in the bar.
            const bool merged = std::any_of(m_inserted.cbegin(), m_inserted.cend(),
                                            [own](const QPointer<QAction> &a) { return a == own; });
            if (!merged && menumerge::groupIndex(own) == group) {
                m_replaced.append(
                    Replaced{own, i + 1 < current.size() ? current.at(i + 1) : nullptr});
                m_bar->removeAction(own);
            }
        }
        QAction *before = nullptr;
        for (QAction *a : m_bar->actions()) {
            if (menumerge::groupIndex(a) > group) {
                before = a;
                break;
            }
        }
        m_bar->insertAction(before, incoming);
        m_inserted.append(incoming);
    }
}

void TMenuMerger::unmerge()
{
    for (const QPointer<QAction> &a : std::as_const(m_inserted)) {
        if (a)
            m_bar->removeAction(a);
    }
    m_inserted.clear();
    // Back in their places, the last one taken out first.
    for (auto it = m_replaced.crbegin(); it != m_replaced.crend(); ++it) {
        if (!it->action)
            continue;
        // A neighbour that is no longer in the bar sends the menu to the end.
        QAction *before =
            it->before && m_bar->actions().contains(it->before) ? it->before.data() : nullptr;
        m_bar->insertAction(before, it->action);
    }
    m_replaced.clear();
    m_window.clear();
}
