#pragma once

// A sub-filter of a car list: a menu item whose condition narrows the list.

#include <QAction>
#include <QList>
#include <QString>

class TSubFilterMenuItem : public QAction
{
    Q_OBJECT
public:
    explicit TSubFilterMenuItem(const QString &caption, QObject *parent = nullptr);

    // An SQL condition in parentheses, built by the program (never from typed text).
    QString WhereClause;

    // The first sub-filter among actions (separators and other items skipped); nullptr
    // when there is none.
    static TSubFilterMenuItem *first(const QList<QAction *> &actions);
};
