#pragma once

// The car list's detail rules: the calculated fields of the detail row and the colours of
// rows with new notes.

#include <QColor>
#include <QString>
#include <QVariant>

namespace carlist {

// Format("%s, %s %s") of city, state and ZIP (LOCATION_CITY_STATE_ZIP, POOL_CITY_STATE_ZIP).
QString cityStateZip(const QVariant &city, const QVariant &state, const QVariant &zip);
// "Business" when business_location is 1, else "Residential".
QString businessOrResidential(const QVariant &businessLocation);
// "Action Pending" when action_pending is 1, else "Closed".
QString closedLabel(const QVariant &actionPending);

struct RowColors
{
    QColor background;  // invalid: the grid's own
    QColor foreground;
};
// A row with new notes: aqua with the window-text colour, or navy with aqua text while
// selected. Other rows keep the grid's colours.
RowColors newNotesColors(const QVariant &newNotes, bool selected, const QColor &windowText);

}  // namespace carlist
