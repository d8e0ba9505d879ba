#pragma once

// Who may change or delete a car's comment, and when: the author on the day the comment was
// added and on the following day; administrators may delete (never change) any comment.

#include <QDateTime>
#include <QString>

namespace comments {

enum class DeleteVerdict
{
    Allowed,
    NotOwn, // "You Can Not Delete anyone else's coments"
    TooOld  // "You Can Not Delete Yesterdays Comments"
};

// The earliest time a comment may have been added and still be changed: midnight of the
// day before now's day.
QDateTime EditableSince(const QDateTime &now);

// A comment not yet dated (a null added time) may always be changed.
bool CanEdit(const QDateTime &added, qint64 authorId, qint64 userId, const QDateTime &now);

DeleteVerdict CanDelete(const QDateTime &added, qint64 authorId, qint64 userId, bool isAdmin,
                        const QDateTime &now);

// The message shown for a refused delete; empty when it is allowed.
QString DeleteMessage(DeleteVerdict verdict);

} // namespace comments
