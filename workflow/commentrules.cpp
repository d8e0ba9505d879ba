/*
 * Decides who may edit or delete a comment, measured against one cutoff: midnight of the day
 * before now, in now's time spec. CanEdit and CanDelete both use EditableSince, and DeleteMessage
 * turns a refusal into the text shown.
 */
#include "workflow/commentrules.h"

namespace comments {

QDateTime EditableSince(const QDateTime &now)
{
    // If now is 15:00 on day D, the cutoff is 00:00 on D-1, so a comment added at 23:59 on D-2 is
    // too old.
    return QDateTime(now.date().addDays(-1), QTime(0, 0), now.timeSpec());
}

bool CanEdit(const QDateTime &added, qint64 authorId, qint64 userId, const QDateTime &now)
{
    // An undated comment is checked before the author, so anyone may edit it.
    if (!added.isValid())
        return true;
    if (authorId != userId)
        return false;
    return added >= EditableSince(now);
}

DeleteVerdict CanDelete(const QDateTime &added, qint64 authorId, qint64 userId, bool isAdmin,
                        const QDateTime &now)
{
    // The admin check comes first, so age and author never refuse an administrator.
    if (isAdmin)
        return DeleteVerdict::Allowed;
    if (authorId != userId)
        return DeleteVerdict::NotOwn;
    if (added.isValid() && added < EditableSince(now))
        return DeleteVerdict::TooOld;
    return DeleteVerdict::Allowed;
}

QString DeleteMessage(DeleteVerdict verdict)
{
    switch (verdict) {
    case DeleteVerdict::NotOwn:
        return QStringLiteral("You Can Not Delete anyone else's coments");
    case DeleteVerdict::TooOld:
        return QStringLiteral("You Can Not Delete Yesterdays Comments");
    case DeleteVerdict::Allowed:
        break;
    }
    return QString();
}

} // namespace comments
