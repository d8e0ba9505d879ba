#pragma once

// Moments of the start written to the start log category (fendrake.app.start, info): the
// login dialog's first paint and the first list painted with its rows. With the category
// off (the default) nothing is watched. bench/program-start times the start from them.

class QWidget;
class TfrmMainBase;

namespace startmarks {

// True when the marks are written (the start category logs info).
bool Enabled();
// Writes `what` when the widget is painted for the first time.
void MarkFirstPaint(QWidget *widget, const char *what);
// Writes "first list shown: <caption>, <n> rows" when the grid of the main window's active
// list is first painted with its rows read.
void MarkFirstListPaint(TfrmMainBase *main);

} // namespace startmarks
