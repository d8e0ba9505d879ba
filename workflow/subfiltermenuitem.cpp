/*
 * Builds sub-filter menu actions and picks the first non-separator sub-filter from an action list.
 */
#include "workflow/subfiltermenuitem.h"

TSubFilterMenuItem::TSubFilterMenuItem(const QString &caption, QObject *parent)
    : QAction(caption, parent)
{
}

TSubFilterMenuItem *TSubFilterMenuItem::first(const QList<QAction *> &actions)
{
    for (QAction *a : actions) {
        // qobject_cast yields null for actions of other types, so only real sub-filters are
        // returned.
        if (auto *item = qobject_cast<TSubFilterMenuItem *>(a); item && !item->isSeparator())
            return item;
    }
    return nullptr;
}
