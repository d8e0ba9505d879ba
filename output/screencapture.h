#pragma once

// Screen capture of the program's own windows by its hot keys Ctrl+Shift+F1 .. F5: a frame
// of a demonstration (the picture, clickable hotspots of the controls and open menus with
// their hint texts as rich text, and the demo's index), a JPEG on the clipboard, or a JPEG
// mailed to the capture mailbox through the SMTP relay.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

class QMainWindow;
class QMdiArea;
class QWidget;

namespace settings {
class IniFile;
}

namespace capture {

// Why a screen name cannot name a frame folder (separators, "." or "..", a root part, an
// empty name); empty when it can.
QString CheckScreenName(const QString &name);

// The frame folder root/name, when name is a valid screen name.
QString FrameFolder(const QString &root, const QString &name);

// Removes the frame folder root/name with everything in it: only a real folder that is a
// direct child of root, never following links. False with the reason otherwise.
bool RemoveFrameFolder(const QString &root, const QString &name, QString *error);

// One clickable area of a frame: its section name, its rectangle from the capture origin
// and its hint text.
struct Hotspot
{
    QString Section;
    QRect Rect;
    QString Text;
};

// Every visible child widget with a name, in child order and depth first (the children of a
// hidden widget are left out with it; a container without a name only holds its children),
// named prefix + name, placed relative to origin. MDI windows inside are left to their own walk.
QList<Hotspot> ControlHotspots(const QWidget *parent, const QString &prefix, const QPoint &origin);

// The items of the open menu, level by level along its highlighted items, named "Menu." + the
// item's name. The open menu is the first pop-up menu of the main window with a highlighted
// item, else one of the window in front (child), else the main window's menu bar while one of
// its items is highlighted; none, no items.
QList<Hotspot> MenuHotspots(QWidget *main, QWidget *child, const QPoint &origin);

// The text as a rich-text (RTF) document in the font, colour and alignment (0 left,
// 1 right, 2 centre).
QByteArray RichText(const QString &text, const QFont &font, const QColor &color, int alignment);

// The picture as JPEG of the quality.
QByteArray JpegBytes(const QImage &picture, int quality = 30);

// How the hotspot texts are written.
struct TextStyle
{
    QFont Font;
    QColor Color = Qt::black;
    int Alignment = 0;
};

// Writes the frame root/name: when root does not exist yet, root with its "Shared" folder and
// "Demo.ini" (General: DemoName=Untitled; FrameOrder: name=0); the frame folder with
// "Frame.jpg" (quality 30) and, for the hotspots given, "Frame.ini" (a section per hotspot:
// Left, Top, Width, Height, Shared) and one .rtf per hotspot with its text. Throws
// std::runtime_error with the reason.
void WriteFrame(const QString &root, const QString &name, const QImage &picture,
                const QList<Hotspot> &hotspots, const TextStyle &style);

// A picture of area (screen coordinates) showing the program's own visible windows where they
// lie, the main window first, dialogs over it and open menus on top; nothing of other programs.
QImage GrabOwnWindows(const QRect &area, QWidget *mainWindow);

} // namespace capture

// The capture hot keys of the main window (its HotKey signal, and the keys pressed while a
// dialog or menu of the program has the keyboard).
class TScreenCapture : public QObject
{
    Q_OBJECT
public:
    // ini: the program's INI file ([GLIMMET] of the frame dialog, [SMTP] CaptureMailbox).
    TScreenCapture(QMainWindow *mainWindow, QMdiArea *mdiArea, settings::IniFile *ini,
                   QObject *parent = nullptr);

    // Sends one mail through the SMTP relay: recipients, sender, body, subject,
    // attachments, blind copies, copies; errors are thrown. By default the data module's.
    using MailSender = std::function<void(const QStringList &, const QString &, const QString &,
                                          const QString &, const QStringList &,
                                          const QStringList &, const QStringList &)>;
    void SetMailSender(MailSender sender) { m_send = std::move(sender); }

    // 1 main window, 2 screen, 3 clipboard picture: a demo frame; 4 main window: JPEG on
    // the clipboard; 5 main window: mailed as JPEG. Other ids do nothing.
    void HotKey(int id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void demoFrame(int id);
    void copyToClipboard();
    void mailPicture();
    QImage mainWindowPicture(QPoint &origin) const;
    QWidget *activeChild() const;
    QString activeCaption() const;
    void message(const QString &text) const;

    QPointer<QMainWindow> m_main;
    QPointer<QMdiArea> m_mdiArea;
    settings::IniFile *m_ini;
    MailSender m_send;
};
