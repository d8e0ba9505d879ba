/*
 * Builds the refusal messages for links between a vendor's entities. LinkRefusal checks a proposed
 * parent-to-child link against the existing links for self-links, duplicates and loops. DiagramRow
 * formats one entity as a row for diagram::FormatRow.
 */
#include "workflow/orgboxlinks.h"

#include "workflow/diagramlayout.h"

#include <QSet>

namespace orgboxlinks {

QString SelfLinkMessage()
{
    return QStringLiteral("An entity can not report to itself");
}

QString DuplicateLinkMessage(const QString &child, const QString &parent)
{
    return QStringLiteral("\"%1\" already reports to \"%2\"").arg(child, parent);
}

QString LoopLinkMessage(const QString &child, const QString &parent)
{
    return QStringLiteral("\"%1\" can not report to \"%2\", which already reports to it")
        .arg(child, parent);
}

QString LinkRefusal(const QList<Link> &links, qint64 parent, qint64 child,
                    const QHash<qint64, QString> &names)
{
    if (parent == child)
        return SelfLinkMessage();
    // Only the exact pair counts as a duplicate.
    if (links.contains(Link(parent, child)))
        return DuplicateLinkMessage(names.value(child), names.value(parent));
    // Walk up from the parent: reaching the child means the parent reports to it already.
    QSet<qint64> seen{parent};
    QList<qint64> todo{parent};
    while (!todo.isEmpty()) {
        const qint64 id = todo.takeLast();
        // With (A, B) stored, meaning B reports to A, proposing parent B and child A finds A above
        // B and is refused as a loop. seen stops the walk from revisiting entities.
        for (const Link &link : links) {
            if (link.second != id || seen.contains(link.first))
                continue;
            if (link.first == child)
                return LoopLinkMessage(names.value(child), names.value(parent));
            seen.insert(link.first);
            todo.append(link.first);
        }
    }
    return {};
}

QString DiagramRow(const Entity &entity)
{
    const QString type =
        entity.hasLogin ? QStringLiteral("**%1**").arg(entity.typeName) : entity.typeName;
    return diagram::FormatRow(entity.id, type + QStringLiteral("||") + entity.name, entity.parents);
}

} // namespace orgboxlinks
