#pragma once

// Widget helpers of the utility unit: confirmation, running programs with the user-facing
// warning, arranging tool-bar panels, drawing wrapped text and the wait cursor.

#include <QRect>
#include <QString>
#include <QStringList>

class QFileDialog;
class QPainter;
class QTableView;
class QWidget;

namespace ucl {

// The window a message box or question belongs to, so that it comes up in front of it: the
// modal dialog in front, else the active window, else the program's main window (also while
// another program is active); null only before the main window is there. A message box in
// front stands for the window it belongs to (it goes with its answer), and so does
// passOver (a dialog that is freed after use).
QWidget *FrontWindow(const QWidget *passOver = nullptr);
// owner when its window is shown, else FrontWindow(): a box never goes with a hidden window
// or with none.
QWidget *BoxOwner(QWidget *owner);
// The program's main window, FrontWindow's last resort; the main window sets itself. Null
// before it is made and after it is gone.
void SetMainWindow(QWidget *window);
QWidget *MainWindow();

// A message box without icon, buttons Yes and No, over its parent (BoxOwner); true for Yes.
bool ConfirmYesNo(const QString &caption, const QString &question, QWidget *parent = nullptr);

// Opens a document with the program the desktop has set up for its type. The desktop's
// opener reports success once it has started, also when no program takes the file, so
// whether one is set up is asked first (shell::DefaultApplication). False when none is, or
// the opener failed: NoProgramText(file) then says so to the user.
bool OpenDocument(const QString &file);
QString NoProgramText(const QString &file);

// Starts a program (see StartProgram); documents and URLs go to the desktop's handler.
// On failure: a beep and the warning "Unable to start program " + path, result false.
// A time-out while waiting gives false.
bool RunProgram(const QString &program, const QStringList &arguments = {}, bool wait = false,
                int timeoutMs = 0);

// Lays out the panel's visible child widgets from x = 4 in the order of their left edges,
// one pixel apart. A bevel (a plain QFrame, or any widget with the property "bevel" set)
// directly after another bevel is hidden and takes no room. With adjustWidth the panel's
// width becomes the end of the last widget + extraWidth.
// start and gap give the first left edge and the room between controls (4 and 1 by
// default; the button row of a list window is re-packed from 1 with gaps of 5). A panel laid
// out by a left-to-right box layout keeps its layout's order: the layout takes the start as
// its left margin and the gap as its spacing, so that the row stays packed.
void ArrangeControls(QWidget *panel, bool adjustWidth, int extraWidth = 0, int start = 4,
                     int gap = 1);

// Widens a top-level window so that its title shows whole in the window manager's title
// bar (the title in the application's bold font, with room for the bar's icon and buttons),
// never beyond the screen.
void FitWindowTitle(QWidget *window);

// Widens a top-level window whose widgets have their places (shown, or in its show event)
// so that the widget in it becomes at least width wide, never beyond the screen; a window
// on the screen grows to both sides alike. Never narrows the window.
void WidenFor(QWidget *window, QWidget *inner, int width);

// Widens a top-level window so that every shown column of the table in it shows whole
// beside the row numbers and a vertical scroll bar (WidenFor); a window not shown yet is
// widened as it shows.
void FitTableColumns(QWidget *window, QTableView *table);

// A file dialog of the program's own (not the desktop's): a typed name is completed in the
// name box itself, never in a list left open over the dialog, and Enter takes the name as
// the box shows it (a suggested name too); the size, type and date columns and the places
// beside the files show whole.
void FitFileDialog(QFileDialog *dialog);

// A save dialog starts where the last save through it went (RememberSaveFolder), at first in
// the user's documents folder (DocumentsFolder), never in the program's working folder.
void StartSaveDialog(QFileDialog *dialog);
void RememberSaveFolder(QFileDialog *dialog, const QString &savedFile);

// Draws the word-wrapped text centred in the rectangle; returns the rectangle drawn into.
QRect DrawTextCentered(QPainter &painter, const QString &text, const QRect &rect);

// Draws the word-wrapped text: vertical 0 top, 1 middle, 2 bottom of the free height;
// horizontal 0 left, 1 right, 2 centred. Returns the rectangle drawn into.
QRect DrawTextAligned(QPainter &painter, const QString &text, const QRect &rect, int vertical,
                      int horizontal);

// The hour-glass cursor for the lifetime of the object.
class WaitCursor
{
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace ucl
