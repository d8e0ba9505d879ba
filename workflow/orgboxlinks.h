#pragma once

// The rules of the links between a vendor's entities (orgboxes), without windows: which
// link would break the hierarchy, and the rows of the vendor's organisation diagram.

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace orgboxlinks {

// A link: (parent orgbox id, child orgbox id); the child reports to the parent.
using Link = QPair<qint64, qint64>;

// Why the link parent -> child may not be added to links: the child would report to
// itself, it reports to that parent already, or the parent already reports to the child
// (directly or through others) so the link would close a loop. Empty when it may.
// names gives the entities' names for the message.
QString LinkRefusal(const QList<Link> &links, qint64 parent, qint64 child,
                    const QHash<qint64, QString> &names);

QString SelfLinkMessage();
QString DuplicateLinkMessage(const QString &child, const QString &parent);
QString LoopLinkMessage(const QString &child, const QString &parent);

// One entity of the diagram.
struct Entity
{
    qint64 id = 0;
    QString typeName;
    QString name;
    bool hasLogin = false;
    QList<qint64> parents;
};

// The diagram's row of an entity: its id, then in double quotes the type name (between
// "**" and "**" when the entity has a web login), "||" and the name, then the parent ids.
QString DiagramRow(const Entity &entity);

} // namespace orgboxlinks
