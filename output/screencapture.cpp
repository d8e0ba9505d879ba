/*
 * Captures pictures of the program's own windows and turns them into demo frames, a JPEG on the
 * clipboard or a mailed JPEG. The capture functions build the parts: GrabOwnWindows paints the
 * main window, dialogs and menus into one image; ControlHotspots and MenuHotspots collect named
 * rectangles relative to a capture origin; RichText and JpegBytes encode the hint texts and the
 * picture; WriteFrame lays them out in a folder under the demo root. TScreenCapture takes ids 1 to
 * 5, from HotKey calls or from its application-wide key filter while a modal dialog or pop-up is
 * active, and hands them to demoFrame, copyToClipboard or mailPicture. Any std::exception those
 * throw is logged and shown in a message box.
 */
#include "output/screencapture.h"

#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/ucl/datasets.h"
#include "frame/ucl/runfolders.h"
#include "frame/ucl/widgets.h"
#include "output/frmglimmetedit.h"
#include "platform/files/wholefile.h"
#include "platform/settings/inifile.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcCapture, "fendrake.output.capture", QtWarningMsg)

namespace capture {

// The name is trimmed first, so "  Intro " passes and names the folder "Intro", matching
// FrameFolder. Separators, the drive colon, "." and "..", absolute paths and control characters
// below 0x20 are refused, so the name is one path part directly under the root. The result is the
// message to show, or empty when the name is accepted.
QString CheckScreenName(const QString &name)
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        return QStringLiteral("Enter Screen Name");
    if (n.contains(u'/') || n.contains(u'\\') || n.contains(u':') || n == u"." || n == u".." ||
        QDir::isAbsolutePath(n) || std::any_of(n.cbegin(), n.cend(), [](QChar c) { return c.unicode() < 0x20; }))
        return QStringLiteral("A screen name is one folder name: no \"/\", \"\\\", \":\", \".\" or \"..\".");
    return {};
}

// This does no checking of its own; callers run CheckScreenName first. cleanPath drops "." parts
// and doubled separators from the root, and the trim matches the one in CheckScreenName.
QString FrameFolder(const QString &root, const QString &name)
{
    return QDir(QDir::cleanPath(root)).filePath(name.trimmed());
}

bool RemoveFrameFolder(const QString &root, const QString &name, QString *error)
{
    // Sets *error only when the caller passed a pointer, and returns false so each check below
    // fits on one line.
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (const QString why = CheckScreenName(name); !why.isEmpty())
        return fail(why);
    const QFileInfo rootInfo(root);
    const QFileInfo folder(FrameFolder(root, name));
    // A link named like a frame is refused before anything is followed; isDir alone would report
    // on the link's target.
    if (!rootInfo.isDir() || folder.isSymLink() || !folder.isDir())
        return fail(QStringLiteral("\"%1\" is not a folder of the demo.").arg(folder.filePath()));
    // A direct child of the root, also after resolving every link above it.
    if (QFileInfo(folder.canonicalFilePath()).dir().canonicalPath() != rootInfo.canonicalFilePath())
        return fail(QStringLiteral("\"%1\" is not a folder of the demo.").arg(folder.filePath()));
    // Only reached after every check above passed. A false result can leave part of the tree
    // already gone, hence the wording of the message.
    if (!ucl::RemoveTreeNoFollow(folder.absoluteFilePath()))
        return fail(QStringLiteral("The folder \"%1\" could not be removed completely.").arg(folder.filePath()));
    return true;
}

namespace {

// Turns a global rectangle into one relative to the picture: with origin (100,200), a control at
// (150,230) becomes (50,30).
Hotspot hotspot(const QString &section, const QRect &screenRect, const QPoint &origin, const QString &text)
{
    return {section, screenRect.translated(-origin), text};
}

// The tool tip wins and the status tip is the fallback; menu items use the opposite order.
QString hintOf(const QWidget *w)
{
    return w->toolTip().isEmpty() ? w->statusTip() : w->toolTip();
}

// Recursive and depth-first in child order. An unnamed widget gets no hotspot, but its children
// are still visited.
void walk(const QWidget *parent, const QString &prefix, const QPoint &origin, QList<Hotspot> &out)
{
    for (const QObject *o : parent->children()) {
        const auto *w = qobject_cast<const QWidget *>(o);
        // Windows of their own (dialogs, menus) and the MDI windows are walked apart; what is
        // hidden is not pictured, nor anything in it.
        if (!w || w->isWindow() || qobject_cast<const QMdiSubWindow *>(w) || !w->isVisible())
            continue;
        // Containers without a name of their own (a main window's central area, the
        // toolkit's inner parts) only hold the named controls.
        const QString name = w->objectName();
        // Names starting with "qt_" belong to the toolkit's own parts. Such widgets are skipped,
        // but the walk still goes into them.
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
            out.append(hotspot(prefix + name, QRect(w->mapToGlobal(QPoint(0, 0)), w->size()), origin,
                               hintOf(w)));
        walk(w, prefix, origin, out);
    }
}

// geometry gives an action's rectangle in the menu's own coordinates, from
// QMenuBar::actionGeometry or QMenu::actionGeometry. The rectangle is mapped to global coordinates
// and then made relative to origin. Separators, hidden actions, unnamed actions and actions with
// an empty rectangle get no hotspot.
void menuItems(const QWidget *menu, const QList<QAction *> &actions,
               const std::function<QRect(QAction *)> &geometry, const QPoint &origin, QList<Hotspot> &out)
{
    for (QAction *a : actions) {
        const QRect r = geometry(a);
        if (a->isSeparator() || !a->isVisible() || a->objectName().isEmpty() || r.isEmpty())
            continue;
        const QString hint = a->statusTip().isEmpty() ? a->toolTip() : a->statusTip();
        out.append(hotspot(QStringLiteral("Menu.") + a->objectName(),
                           QRect(menu->mapToGlobal(r.topLeft()), r.size()), origin, hint));
    }
}

} // namespace

QList<Hotspot> ControlHotspots(const QWidget *parent, const QString &prefix, const QPoint &origin)
{
    QList<Hotspot> out;
    // A null parent gives an empty list.
    if (parent)
        walk(parent, prefix, origin, out);
    return out;
}

QList<Hotspot> MenuHotspots(QWidget *main, QWidget *child, const QPoint &origin)
{
    // The open menu: a pop-up menu of the main window, else one of the window in front, else
    // the main window's menu bar while one of its items is highlighted.
    QWidget *menu = ucl::FindOpenPopupMenu(main);
    if (!menu)
        menu = ucl::FindOpenPopupMenu(child);
    // The menu bar is only used when no pop-up was found and main really is a QMainWindow.
    if (auto *window = qobject_cast<QMainWindow *>(main); !menu && window) {
        QMenuBar *bar = window->menuBar();
        if (bar->isVisible() && ucl::GetHighlightedMenuCommand(bar))
            menu = bar;
    }
    QList<Hotspot> out;
    if (!menu)
        return out;
    // Each level along the highlighted path, and the sub-menu open at its end.
    QList<int> path;
    // path receives, per level, the index of the highlighted item in that level's actions.
    ucl::GetHighlightedMenuCommand(menu, &path);
    QWidget *level = menu;
    // Each visible named item of a level becomes a hotspot, not just the highlighted one. The walk
    // goes down only through a visible sub-menu of the highlighted item. With path {2,0}, the
    // bar's third item opens level 1, and that menu's first item may open level 2; path[2] does
    // not exist, so the loop ends there.
    for (qsizetype i = 0; level; ++i) {
        if (auto *bar = qobject_cast<QMenuBar *>(level))
            menuItems(bar, bar->actions(), [bar](QAction *a) { return bar->actionGeometry(a); }, origin, out);
        else if (auto *popup = qobject_cast<QMenu *>(level))
            menuItems(popup, popup->actions(), [popup](QAction *a) { return popup->actionGeometry(a); }, origin,
                      out);
        const QList<QAction *> items = level->actions();
        QMenu *sub = i < path.size() && path[i] >= 0 && path[i] < items.size() ? items[path[i]]->menu() : nullptr;
        level = sub && sub->isVisible() ? sub : nullptr;
    }
    return out;
}

// Builds a minimal RTF document. The font table holds one font. The colour table starts with an
// empty automatic entry, so the chosen colour is entry 1, which is what "\cf1" selects.
QByteArray RichText(const QString &text, const QFont &font, const QColor &color, int alignment)
{
    const auto escape = [](const QString &s) {
        QByteArray out;
        for (const QChar c : s) {
            const ushort u = c.unicode();
            // These three characters are RTF syntax and get a backslash in front.
            if (c == u'\\' || c == u'{' || c == u'}') {
                out += '\\';
                out += char(u);
            } else if (c == u'\n') {
                out += "\\par\n";
            } else if (c == u'\r') {
                // A carriage return is dropped, so CR LF yields a single "\par".
                continue;
            } else if (u >= 0x20 && u < 0x80) {
                out += char(u);
            } else {
                // Unicode as a signed 16-bit number with "?" for readers without it.
                out += "\\u" + QByteArray::number(qint16(u)) + '?';
            }
        }
        return out;
    };
    static const char *const align[] = {"\\ql", "\\qr", "\\qc"};
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil " + escape(font.family()) + ";}}";
    rtf += "{\\colortbl ;\\red" + QByteArray::number(color.red()) + "\\green" +
           QByteArray::number(color.green()) + "\\blue" + QByteArray::number(color.blue()) + ";}\n";
    rtf += "\\uc1\\pard";
    // Any alignment outside 0 to 2 falls back to left.
    rtf += align[alignment >= 0 && alignment <= 2 ? alignment : 0];
    // "\fs" counts half-points, so 10.5 pt gives 21. A pixel-sized font has pointSizeF -1, which
    // would give -2, so the value is raised to 1.
    rtf += "\\cf1\\f0\\fs" + QByteArray::number(qMax(1, qRound(font.pointSizeF() * 2)));
    if (font.bold())
        rtf += "\\b";
    if (font.italic())
        rtf += "\\i";
    if (font.underline())
        rtf += "\\ul";
    // The space ends the last control word, so the text cannot run into it.
    rtf += ' ' + escape(text) + "\\par\n}\n";
    return rtf;
}

QByteArray JpegBytes(const QImage &picture, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    // Converting to RGB32 first means pictures with alpha or a colour table are written as plain
    // RGB. The quality is on QImageWriter's 0 to 100 scale.
    if (!writer.write(picture.convertToFormat(QImage::Format_RGB32)))
        throw std::runtime_error(
            QString(QStringLiteral("The picture could not be written as JPEG: ") + writer.errorString())
                .toStdString());
    return bytes;
}

namespace {

// Turns a failed write into std::runtime_error carrying the path, so WriteFrame has a single error
// path.
void writeFile(const QString &path, const QByteArray &data)
{
    QString error;
    if (!files::WriteWholeFile(path, data, &error))
        throw std::runtime_error(
            QStringLiteral("\"%1\" could not be written: %2").arg(path, error).toStdString());
}

// A section name as a file name: characters that would leave the folder become "_".
QString fileNameOf(QString section)
{
    for (QChar &c : section)
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20)
            c = u'_';
    // "." and ".." would name the frame folder or its parent, so they become "_".
    return section == u".." || section == u"." ? QStringLiteral("_") : section;
}

} // namespace

void WriteFrame(const QString &root, const QString &name, const QImage &picture,
                const QList<Hotspot> &hotspots, const TextStyle &style)
{
    // The name is checked before anything on disk is touched.
    if (const QString why = CheckScreenName(name); !why.isEmpty())
        throw std::runtime_error(why.toStdString());
    const QString rootPath = QDir::cleanPath(root);
    // Demo.ini is written only when the root is new. An existing root gets no FrameOrder entry for
    // a further frame here.
    if (!QFileInfo::exists(rootPath)) {
        // One mkpath creates both the root and its "Shared" folder.
        if (!QDir().mkpath(QDir(rootPath).filePath(QStringLiteral("Shared"))))
            throw std::runtime_error(QStringLiteral("The folder \"%1\" could not be created.").arg(rootPath).toStdString());
        settings::IniFile demo(QDir(rootPath).filePath(QStringLiteral("Demo.ini")));
        demo.WriteString(QStringLiteral("General"), QStringLiteral("DemoName"), QStringLiteral("Untitled"));
        demo.WriteString(QStringLiteral("FrameOrder"), name.trimmed(), QStringLiteral("0"));
        demo.UpdateFile();
    }
    const QString folder = FrameFolder(rootPath, name);
    // mkpath also succeeds for a folder that already exists, so capturing the same screen name
    // again overwrites Frame.jpg.
    if (!QDir().mkpath(folder))
        throw std::runtime_error(QStringLiteral("The folder \"%1\" could not be created.").arg(folder).toStdString());
    writeFile(QDir(folder).filePath(QStringLiteral("Frame.jpg")), JpegBytes(picture, 30));
    // Without hotspots neither Frame.ini nor any .rtf file is written.
    if (hotspots.isEmpty())
        return;
    settings::IniFile frame(QDir(folder).filePath(QStringLiteral("Frame.ini")));
    for (const Hotspot &h : hotspots) {
        frame.WriteInteger(h.Section, QStringLiteral("Left"), h.Rect.left());
        frame.WriteInteger(h.Section, QStringLiteral("Top"), h.Rect.top());
        frame.WriteInteger(h.Section, QStringLiteral("Width"), h.Rect.width());
        frame.WriteInteger(h.Section, QStringLiteral("Height"), h.Rect.height());
        frame.WriteString(h.Section, QStringLiteral("Shared"), QStringLiteral("False"));
        writeFile(QDir(folder).filePath(fileNameOf(h.Section) + QStringLiteral(".rtf")),
                  RichText(h.Text, style.Font, style.Color, style.Alignment));
    }
    // Reached only when every .rtf file was written; a writeFile throw skips this save.
    frame.UpdateFile();
}

QImage GrabOwnWindows(const QRect &area, QWidget *mainWindow)
{
    QImage picture(area.size(), QImage::Format_RGB32);
    // Any part of the area that none of the program's windows covers shows the palette's dark
    // colour instead of another program.
    picture.fill(QApplication::palette().color(QPalette::Dark));
    QPainter p(&picture);
    const auto draw = [&](QWidget *w) {
        if (!w || !w->isVisible())
            return;
        // Each window renders its own content with grab() and is placed relative to the area's
        // top-left; the painter clips whatever lies outside. The order of the calls decides what
        // lies on top.
        p.drawPixmap(w->mapToGlobal(QPoint(0, 0)) - area.topLeft(), w->grab());
    };
    draw(mainWindow);
    QList<QWidget *> dialogs;
    QList<QWidget *> menus;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // The main window is already drawn, and hidden windows and the desktop widget are skipped.
        if (w == mainWindow || !w->isVisible() || w->windowType() == Qt::Desktop)
            continue;
        (qobject_cast<QMenu *>(w) ? menus : dialogs).append(w);
    }
    // The active dialog over the others, the open menus on top.
    QWidget *modal = QApplication::activeModalWidget();
    // The modal dialog is taken out of the list so it is drawn after the other dialogs.
    // draw(nullptr) does nothing when there is no modal dialog.
    dialogs.removeAll(modal);
    for (QWidget *w : dialogs)
        draw(w);
    draw(modal);
    for (QWidget *w : menus)
        draw(w);
    return picture;
}

} // namespace capture

// --- The hot keys ---------------------------------------------------------------------------

TScreenCapture::TScreenCapture(QMainWindow *mainWindow, QMdiArea *mdiArea, settings::IniFile *ini,
                               QObject *parent)
    : QObject(parent), m_main(mainWindow), m_mdiArea(mdiArea), m_ini(ini)
{
    setObjectName(QStringLiteral("ScreenCapture"));
    // The default sender looks up the data module only when a mail is sent. Its absence therefore
    // fails just that action, and HotKey shows the thrown message.
    m_send = [](const QStringList &to, const QString &from, const QString &body, const QString &subject,
                const QStringList &files, const QStringList &bcc, const QStringList &cc) {
        TdmMain *dm = dmMain();
        if (!dm)
            throw std::runtime_error("The mail service is not available.");
        dm->SendMailSmtp(to, from, body, subject, files, bcc, cc);
    };
    // The main window's shortcuts do not reach past a dialog or an open menu; the keys are
    // the program's own there too.
    qApp->installEventFilter(this);
}

bool TScreenCapture::eventFilter(QObject *watched, QEvent *event)
{
    // The filter acts only while a modal dialog or a pop-up is active. Otherwise the keys reach
    // the main window's own shortcuts.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        (QApplication::activeModalWidget() || QApplication::activePopupWidget())) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Qt::Key_F1 to Key_F5 are consecutive codes, so F3 gives id 3 and any other key gives an
        // id outside 1 to 5.
        const int id = key->key() - Qt::Key_F1 + 1;
        // Only Ctrl+Shift exactly, with no other modifier, counts. Auto-repeat is ignored, so
        // holding a key down does not take several captures.
        if (key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) && id >= 1 && id <= 5 &&
            !key->isAutoRepeat()) {
            HotKey(id);
            // Returning true consumes the key, so the dialog or menu never sees it.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TScreenCapture::message(const QString &text) const
{
    // The box is parented to the window in front so it shows over an open dialog, and it deletes
    // itself once closed.
    auto *box = new QMessageBox(QMessageBox::Information, connectionSettings().GetAppName(), text,
                                QMessageBox::Ok, ucl::FrontWindow());
    box->setObjectName(QStringLiteral("dlgCaptureMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->exec();
}

QImage TScreenCapture::mainWindowPicture(QPoint &origin) const
{
    // The window's own area, wherever it lies and however it is sized, with the program's
    // dialogs and menus that lie over it.
    origin = m_main->mapToGlobal(QPoint(0, 0));
    return capture::GrabOwnWindows(QRect(origin, m_main->size()), m_main);
}

QWidget *TScreenCapture::activeChild() const
{
    // While a dialog has the focus the area has no active window; the one in front stays current.
    if (!m_mdiArea)
        return nullptr;
    // Falls back to the current sub-window while no sub-window is active.
    QMdiSubWindow *sub = m_mdiArea->activeSubWindow() ? m_mdiArea->activeSubWindow() : m_mdiArea->currentSubWindow();
    return sub ? sub->widget() : nullptr;
}

// Used as the mail subject: the modal dialog's title, else the front MDI window's title, else
// empty.
QString TScreenCapture::activeCaption() const
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal->windowTitle();
    if (QWidget *child = activeChild())
        return child->windowTitle();
    return {};
}

void TScreenCapture::HotKey(int id)
{
    // Only the program in use is pictured.
    if (!m_main || id < 1 || id > 5 || QGuiApplication::applicationState() != Qt::ApplicationActive)
        return;
    // Every std::exception thrown by the three actions ends up here, in the log and in a message
    // box.
    try {
        if (id <= 3)
            demoFrame(id);
        else if (id == 4)
            copyToClipboard();
        else
            mailPicture();
    } catch (const std::exception &e) {
        qCWarning(lcCapture) << "capture" << id << "failed:" << e.what();
        message(QString::fromUtf8(e.what()));
    }
}

void TScreenCapture::demoFrame(int id)
{
    QPoint origin;
    QImage picture;
    if (id == 1) {
        picture = mainWindowPicture(origin);
    } else if (id == 2) {
        // For id 2 the picture covers the whole screen the main window is on, or its frame
        // rectangle when it has no screen.
        const QRect screen = m_main->screen() ? m_main->screen()->geometry() : m_main->frameGeometry();
        origin = screen.topLeft();
        picture = capture::GrabOwnWindows(screen, m_main);
    } else {
        // A clipboard picture has no known position, so origin stays (0,0) and the hotspot
        // rectangles stay in global coordinates.
        picture = QGuiApplication::clipboard()->image();
        if (picture.isNull()) {
            message(QStringLiteral("The clipboard holds no picture."));
            return;
        }
    }
    // What is open now, before the dialog covers it.
    const QList<capture::Hotspot> menus = capture::MenuHotspots(m_main, activeChild(), origin);
    QWidget *modal = QApplication::activeModalWidget();
    QList<capture::Hotspot> controls;
    // With a modal dialog open, only its controls are taken, without a prefix. Otherwise the main
    // window's controls get its name plus "." as a prefix, and the front MDI window, which the
    // walk skips, is walked on its own.
    if (modal) {
        controls = capture::ControlHotspots(modal, QString(), origin);
    } else {
        controls = capture::ControlHotspots(m_main, m_main->objectName() + QLatin1Char('.'), origin);
        if (QWidget *child = activeChild())
            controls += capture::ControlHotspots(child, QString(), origin);
    }

    TfrmGlimmetEdit::Choices choices;
    // The dialog is parented to the modal dialog or to the main window, and is told whether the
    // picture came from the clipboard. Cancelling writes nothing.
    if (!TfrmGlimmetEdit::Execute(m_ini, choices, id == 3, modal ? modal : m_main.data()))
        return;
    capture::TextStyle style{choices.Font, choices.FontColor, choices.Alignment};
    capture::WriteFrame(choices.RootDir, choices.ScreenName, picture,
                        choices.SaveHotspots ? menus + controls : QList<capture::Hotspot>(), style);
}

void TScreenCapture::copyToClipboard()
{
    QPoint origin;
    // The bitmap set below is decoded from these same JPEG bytes, so both clipboard formats show
    // the same compressed picture.
    const QByteArray jpeg = capture::JpegBytes(mainWindowPicture(origin), 30);
    auto *data = new QMimeData;
    data->setData(QStringLiteral("image/jpeg"), jpeg);
    data->setImageData(QImage::fromData(jpeg, "JPEG"));
    // The clipboard takes ownership of the mime data.
    QGuiApplication::clipboard()->setMimeData(data);
}

void TScreenCapture::mailPicture()
{
    // Without an INI file the mailbox is empty, and the message below is shown.
    const QString mailbox =
        m_ini ? m_ini->ReadString(QStringLiteral("SMTP"), QStringLiteral("CaptureMailbox")).trimmed() : QString();
    if (mailbox.isEmpty()) {
        message(QStringLiteral("No mailbox is set for screen captures (\"CaptureMailbox\" in the [SMTP] "
                               "section of the program's settings)."));
        return;
    }
    QPoint origin;
    // The picture is taken before the confirmation box opens, so the box is not in it.
    const QImage picture = mainWindowPicture(origin);
    const QString subject = activeCaption();
    {
        QMessageBox box(QMessageBox::Question, connectionSettings().GetAppName(),
                        QStringLiteral("Mail a picture of the program's window to %1?").arg(mailbox),
                        QMessageBox::Yes | QMessageBox::No, ucl::FrontWindow());
        box.setObjectName(QStringLiteral("dlgCaptureMail"));
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes)
            return;
    }
    // In the run's private folder, gone afterwards whatever happens.
    const QString file = ucl::RunTempFolder() + QStringLiteral("screen.jpg");
    // The destructor deletes the file on every way out of this method, including a failed write
    // and an exception from m_send.
    struct Remove
    {
        QString path;
        ~Remove() { QFile::remove(path); }
    } remove{file};
    QString error;
    if (!files::WriteWholeFile(file, capture::JpegBytes(picture, 30), &error))
        throw std::runtime_error(
            QStringLiteral("The picture could not be written: %1").arg(error).toStdString());
    // The mailbox is both recipient and sender, the body is empty and the subject is the front
    // window's caption.
    m_send({mailbox}, mailbox, QString(), subject, {file}, {}, {});
}
