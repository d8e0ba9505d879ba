/*
 * Formats the car list's calculated detail fields and picks the colours of rows with new notes;
 * each function maps field values straight to a result, with the set test left to
 * assignment::isSet.
 */
#include "workflow/carlistdetail.h"

#include "workflow/assignment.h"

namespace carlist {

QString cityStateZip(const QVariant &city, const QVariant &state, const QVariant &zip)
{
    // Each value takes its slot as text, so "Austin", "TX", "78701" give "Austin, TX 78701"; an
    // empty value leaves its slot blank.
    return QStringLiteral("%1, %2 %3").arg(city.toString(), state.toString(), zip.toString());
}

QString businessOrResidential(const QVariant &businessLocation)
{
    return assignment::isSet(businessLocation) ? QStringLiteral("Business")
                                               : QStringLiteral("Residential");
}

QString closedLabel(const QVariant &actionPending)
{
    return assignment::isSet(actionPending) ? QStringLiteral("Action Pending")
                                            : QStringLiteral("Closed");
}

RowColors newNotesColors(const QVariant &newNotes, bool selected, const QColor &windowText)
{
    if (!assignment::isSet(newNotes))
        return {};
    if (selected)
        return {QColor(Qt::darkBlue), QColor(Qt::cyan)};
    return {QColor(Qt::cyan), windowText};
}

}  // namespace carlist
