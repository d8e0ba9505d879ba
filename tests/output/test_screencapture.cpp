// Screen capture: the screen-name rules, a demo frame of a small window (picture, Demo.ini,
// hotspot sections and their rich text), replacing a frame folder without leaving it, the items of
// the open menu along its highlighted path, and the
// hot keys of the logged-in program against the real application server: a demo frame
// through the frame dialog, a JPEG on the clipboard, and a JPEG mailed through the test SMTP
// peer with the relay password from the keyring.

#include "harness/programsession.h"
#include "platform/mail/standintools.h"
#include "platform/transfer/smtppeer.h"

#include "app/program.h"
#include "frame/dmmain.h"
#include "frame/frmmain.h"
#include "frame/frmmdichilddata.h"
#include "frame/ucl/runfolders.h"
#include "frame/ucl/unit.h"
#include "platform/data/dbgrid.h"
#include "output/frmglimmetedit.h"
#include "output/screencapture.h"
#include "platform/settings/inifile.h"

#include <QCheckBox>
#include <QClipboard>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using fk::test::ProgramSession;
using fk::test::TestUser;

namespace {

// Reads a whole file as bytes; a file that cannot be opened gives an empty array, so a missing
// file shows up as a failed content check instead of an error here.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// All test functions share one temporary home for the program's profile, one temporary folder for
// demos and one test user; each test writes under its own demo subfolder (Small, Replace,
// Program), so their frames and Demo.ini files never meet.
class TestScreenCapture : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_demos;
    // Created in initTestCase; stays null if that step stops before it, which is why
    // cleanupTestCase checks it before dropping the user.
    std::unique_ptr<fk::test::Harness> m_h;
    TestUser m_user;

private slots:
    // The harness must exist before PrepareProcess points the process at the temporary home, and
    // the user is created once here because hotKeysInTheProgram logs in as it; an id of zero or
    // less means creation failed.
    void initTestCase()
    {
        QVERIFY(m_home.isValid() && m_demos.isValid());
        m_h = std::make_unique<fk::test::Harness>();
        ProgramSession::PrepareProcess(*m_h, m_home.path());
        m_user = ProgramSession::CreateUser(*m_h, QStringLiteral("TARN"), QStringLiteral("capture"),
                                            QStringLiteral("Screen-Capture-5"));
        QVERIFY(m_user.id > 0);
    }

    // The user is dropped only when the harness was built; the unit shutdown runs either way.
    void cleanupTestCase()
    {
        if (m_h)
            ProgramSession::DropUser(*m_h, m_user);
        ucl::UnitShutdown();
    }

    // Only a plain name passes: a blank name, either path separator, a parent reference, an
    // absolute path and a drive name are each refused.
    void screenNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a name") << "Main Window 2" << true;
        QTest::newRow("empty") << "  " << false;
        QTest::newRow("separator") << "cars/list" << false;
        QTest::newRow("backslash") << "..\\Windows" << false;
        QTest::newRow("parent") << ".." << false;
        QTest::newRow("root") << "/etc" << false;
        QTest::newRow("drive") << "C:" << false;
    }

    void screenNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        // CheckScreenName answers with an empty string for a name it accepts and with a non-empty
        // reason otherwise, so emptiness is compared with the expected acceptance.
        QCOMPARE(capture::CheckScreenName(name).isEmpty(), accepted);
    }

    // The window mixes the cases the hotspot walk has to tell apart: a label with a tooltip, a
    // button whose tooltip needs RTF escaping, a hidden panel with a named child, an unnamed
    // container holding a named label, and a named panel whose edit has only a status tip.
    void frameOfASmallWindow()
    {
        QWidget w;
        w.setObjectName(QStringLiteral("frmTest"));
        w.resize(320, 200);
        auto *layout = new QVBoxLayout(&w);
        auto *name = new QLabel(QStringLiteral("Name"), &w);
        name->setObjectName(QStringLiteral("lblName"));
        name->setToolTip(QStringLiteral("The car's name"));
        auto *go = new QPushButton(QStringLiteral("Go"), &w);
        go->setObjectName(QStringLiteral("btnGo"));
        // Braces, a backslash and a non-ASCII letter, each of which the RTF writer has to escape;
        // the escaped forms are checked further down.
        go->setToolTip(QStringLiteral("Go {now}\\ \u00e9"));
        auto *hidden = new QWidget(&w);
        hidden->setObjectName(QStringLiteral("pnlHidden"));
        (new QLabel(QStringLiteral("In the hidden panel"), hidden))->setObjectName(QStringLiteral("lblHidden"));
        // Hidden before the window is shown and kept out of the layout, so neither the panel nor
        // its label may get a section.
        hidden->hide();
        auto *unnamed = new QWidget(&w);
        auto *inside = new QLabel(QStringLiteral("Inside"), unnamed);
        inside->setObjectName(QStringLiteral("lblInside"));
        auto *box = new QWidget(&w);
        box->setObjectName(QStringLiteral("pnlBox"));
        auto *edit = new QLineEdit(box);
        edit->setObjectName(QStringLiteral("txtEdit"));
        edit->setStatusTip(QStringLiteral("Type here"));
        for (QWidget *c : {static_cast<QWidget *>(name), static_cast<QWidget *>(go), unnamed, box})
            layout->addWidget(c);
        w.show();
        // Grabbing before the window is exposed could give an unpainted picture and geometry the
        // layout has not settled yet.
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        // Screen position of the window's top-left corner; the grab rectangle and every hotspot
        // rectangle are taken relative to it.
        const QPoint origin = w.mapToGlobal(QPoint(0, 0));
        const QImage picture = capture::GrabOwnWindows(QRect(origin, w.size()), &w);
        // The expected list shows each visible named widget below the window getting a section,
        // tip or not, named prefix plus object name, parents before children; the unnamed
        // container gets none, but its named label does.
        const QList<capture::Hotspot> spots = capture::ControlHotspots(&w, QStringLiteral("frmTest."), origin);
        QStringList sections;
        for (const capture::Hotspot &h : spots)
            sections << h.Section;
        QCOMPARE(sections, (QStringList{"frmTest.lblName", "frmTest.btnGo", "frmTest.lblInside", "frmTest.pnlBox",
                              "frmTest.txtEdit"}));

        const QString root = m_demos.filePath(QStringLiteral("Small"));
        QFont font(QStringLiteral("DejaVu Sans"), 11);
        font.setBold(true);
        // The style's font and colour are checked in the RTF: 11 points bold comes out as \fs22
        // and \b, the colour as its three components.
        capture::WriteFrame(root, QStringLiteral("First"), picture, spots, {font, QColor(200, 10, 20), 2});

        // The first frame written into a root creates Demo.ini with the default demo name, enters
        // the frame under FrameOrder at index 0 and creates the Shared folder.
        const settings::IniFile demo(root + QStringLiteral("/Demo.ini"));
        QCOMPARE(demo.ReadString(QStringLiteral("General"), QStringLiteral("DemoName")), QStringLiteral("Untitled"));
        QCOMPARE(demo.ReadString(QStringLiteral("FrameOrder"), QStringLiteral("First")), QStringLiteral("0"));
        QVERIFY(QFileInfo(root + QStringLiteral("/Shared")).isDir());
        const QImage jpeg(root + QStringLiteral("/First/Frame.jpg"), "JPEG");
        // The JPEG has the window's size, so the grab covered exactly the window rectangle.
        QCOMPARE(jpeg.size(), w.size());

        const settings::IniFile frame(root + QStringLiteral("/First/Frame.ini"));
        // Hotspot positions in Frame.ini are relative to the window, which mapTo(&w) gives; the
        // default of -1 makes an absent key fail the comparison.
        const QPoint goAt = go->mapTo(&w, QPoint(0, 0));
        QCOMPARE(frame.ReadInteger(QStringLiteral("frmTest.btnGo"), QStringLiteral("Left"), -1), goAt.x());
        QCOMPARE(frame.ReadInteger(QStringLiteral("frmTest.btnGo"), QStringLiteral("Top"), -1), goAt.y());
        QCOMPARE(frame.ReadInteger(QStringLiteral("frmTest.btnGo"), QStringLiteral("Width"), -1), go->width());
        QCOMPARE(frame.ReadInteger(QStringLiteral("frmTest.btnGo"), QStringLiteral("Height"), -1), go->height());
        QCOMPARE(frame.ReadString(QStringLiteral("frmTest.txtEdit"), QStringLiteral("Shared")), QStringLiteral("False"));
        QVERIFY(!frame.SectionExists(QStringLiteral("frmTest.pnlHidden")));
        QVERIFY(!frame.SectionExists(QStringLiteral("frmTest.lblHidden")));

        // Each hotspot's text goes to a file named after its section with an .rtf ending, beside
        // Frame.jpg.
        const QByteArray rtf = readAll(root + QStringLiteral("/First/frmTest.btnGo.rtf"));
        QVERIFY2(rtf.startsWith("{\\rtf1"), rtf.constData());
        for (const char *part : {"\\f0\\fnil DejaVu Sans;", "\\red200\\green10\\blue20", "\\qc", "\\fs22", "\\b",
                                 "Go \\{now\\}\\\\ \\u233?\\par"})
            QVERIFY2(rtf.contains(part), part);
        // The edit has no tooltip, so its status tip is the text written.
        QVERIFY(readAll(root + QStringLiteral("/First/frmTest.txtEdit.rtf")).contains("Type here"));

        // A second frame into the demo leaves its index alone.
        const QByteArray index = readAll(root + QStringLiteral("/Demo.ini"));
        capture::WriteFrame(root, QStringLiteral("Second"), picture, {}, {});
        QCOMPARE(readAll(root + QStringLiteral("/Demo.ini")), index);
        QVERIFY(QFileInfo::exists(root + QStringLiteral("/Second/Frame.jpg")));
        // With an empty hotspot list the frame gets its picture but no Frame.ini at all.
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/Second/Frame.ini")));
    }

    // The menu items of a frame: every level along the highlighted path from the main menu
    // bar (a menu the window in front lends the bar is reached through the bar), or the
    // window's own pop-up menu.
    void menuHotspotsAlongTheOpenPath()
    {
        // Names an object and, for a menu, its menuAction too, since the bar items reported for
        // menus carry the action's name; if constexpr keeps the menuAction call out of the
        // instantiations for plain actions, and returning the object lets calls be chained.
        const auto named = [](auto *object, const char *name) {
            object->setObjectName(QLatin1String(name));
            if constexpr (std::is_same_v<std::remove_pointer_t<decltype(object)>, QMenu>)
                object->menuAction()->setObjectName(QLatin1String(name));
            return object;
        };
        QMainWindow main;
        QMenuBar *bar = main.menuBar();
        QMenu *file = named(bar->addMenu(QStringLiteral("File")), "mnuFile");
        named(file->addAction(QStringLiteral("Open")), "itmOpen");
        file->addSeparator();
        QMenu *reports = named(file->addMenu(QStringLiteral("Reports")), "itmReports");
        named(reports->addAction(QStringLiteral("Daily")), "itmDaily");
        QAction *weekly = named(reports->addAction(QStringLiteral("Weekly")), "itmWeekly");
        QWidget child;
        // Owned by the child window but added to the main window's bar, so it is reached only
        // through the bar.
        QMenu *lent = named(new QMenu(QStringLiteral("List"), &child), "mnuList");
        QAction *find = named(lent->addAction(QStringLiteral("Find")), "itmFind");
        bar->addMenu(lent);
        // The child window's own pop-up, not placed in the bar.
        auto *popup = new QMenu(&child);
        QAction *copy = named(popup->addAction(QStringLiteral("Copy")), "itmCopy");
        main.resize(400, 300);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        const QPoint origin = main.mapToGlobal(QPoint(0, 0));
        // Builds the section list anew on each call, with the child as the window in front and the
        // main window's origin as reference.
        const auto sections = [&] {
            QStringList out;
            for (const capture::Hotspot &h : capture::MenuHotspots(&main, &child, origin))
                out << h.Section;
            return out;
        };
        // Nothing open, nothing highlighted: no menu hotspots.
        QVERIFY(sections().isEmpty());

        // Pop-ups open asynchronously, so each level is waited for with QTRY_VERIFY before the
        // next item is highlighted.
        bar->setActiveAction(file->menuAction());
        QTRY_VERIFY(file->isVisible());
        file->setActiveAction(reports->menuAction());
        QTRY_VERIFY(reports->isVisible());
        reports->setActiveAction(weekly);
        // Each open level lists all its items, not only the highlighted one: both bar menus, then
        // File's items without the separator, then both items of Reports.
        QCOMPARE(sections(), (QStringList{"Menu.mnuFile", "Menu.mnuList", "Menu.itmOpen", "Menu.itmReports",
                                          "Menu.itmDaily", "Menu.itmWeekly"}));
        const QList<capture::Hotspot> spots = capture::MenuHotspots(&main, &child, origin);
        const QRect weeklyRect = reports->actionGeometry(weekly);
        // Rectangles are relative to the main window: the action's geometry in its menu, mapped to
        // the screen and shifted back by the window origin.
        QCOMPARE(spots.last().Rect,
                 QRect(reports->mapToGlobal(weeklyRect.topLeft()) - origin, weeklyRect.size()));
        // Both menus are closed and the bar reset first, or the next case would still see the File
        // path open.
        file->close();
        bar->setActiveAction(nullptr);
        QTRY_VERIFY(!file->isVisible() && !reports->isVisible());

        bar->setActiveAction(lent->menuAction());
        QTRY_VERIFY(lent->isVisible());
        lent->setActiveAction(find);
        // The lent menu's items follow the bar items like those of any bar menu.
        QCOMPARE(sections(), (QStringList{"Menu.mnuFile", "Menu.mnuList", "Menu.itmFind"}));
        lent->close();
        bar->setActiveAction(nullptr);
        QTRY_VERIFY(!lent->isVisible());

        popup->popup(main.mapToGlobal(QPoint(20, 40)));
        QTRY_VERIFY(popup->isVisible());
        popup->setActiveAction(copy);
        // With the bar inactive only the pop-up's items are reported, without any bar items.
        QCOMPARE(sections(), QStringList{"Menu.itmCopy"});
        popup->close();
    }

    // The frame folder Old holds a nested folder and a link leading out of the demo root; Linked
    // is itself such a link, used as a frame name.
    void replacingAFrame()
    {
        const QString root = m_demos.filePath(QStringLiteral("Replace"));
        const QString outside = m_demos.filePath(QStringLiteral("Outside"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/Old/deeper")));
        QVERIFY(QDir().mkpath(outside));
        // Each temporary QFile creates an empty file and closes it when destroyed.
        QFile(outside + QStringLiteral("/keep.txt")).open(QIODevice::WriteOnly);
        QFile(root + QStringLiteral("/Old/deeper/frame.txt")).open(QIODevice::WriteOnly);
        QVERIFY(QFile::link(outside, root + QStringLiteral("/Old/link")));
        QVERIFY(QFile::link(outside, root + QStringLiteral("/Linked")));

        QString why;
        // A parent reference as frame name is refused; the reason in why is shown only where
        // removal is expected to work.
        QVERIFY(!capture::RemoveFrameFolder(root, QStringLiteral(".."), &why));
        QVERIFY(!capture::RemoveFrameFolder(root, QStringLiteral("Linked"), &why));
        // The refused link left the file in the outside folder untouched.
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
        // Removal has to descend through Old/deeper; on failure the reason is printed.
        QVERIFY2(capture::RemoveFrameFolder(root, QStringLiteral("Old"), &why), qPrintable(why));
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/Old")));
        // The link inside went, what it pointed to stays.
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
    }

    void hotKeysInTheProgram()
    {
        // The SMTP peer accepts only the login capture with this password; the tool output set
        // next answers the program's password lookup with the same value.
        SmtpPeer peer({QStringLiteral("--auth"), QStringLiteral("capture:relay-pass")});
        QVERIFY(peer.port() > 0);
        StandInTools tools;
        tools.setOutput("SECRET_TOOL", "relay-pass");
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QVERIFY(s.selectTab(QStringLiteral("Active")));
        TfrmMain *main = s.main();
        // Shortcuts reach only the active window, so the main window is activated and waited for.
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        settings::IniFile *ini = dmMain()->iniFile();
        // SMTP settings go into the program's own ini before F5 is pressed, pointing at the local
        // peer without TLS.
        ini->WriteString(QStringLiteral("SMTP"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        ini->WriteInteger(QStringLiteral("SMTP"), QStringLiteral("Port"), peer.port());
        ini->WriteString(QStringLiteral("SMTP"), QStringLiteral("Tls"), QStringLiteral("None"));
        ini->WriteString(QStringLiteral("SMTP"), QStringLiteral("User"), QStringLiteral("capture"));
        ini->WriteString(QStringLiteral("SMTP"), QStringLiteral("CaptureMailbox"), QStringLiteral("captures@fendrake.test"));
        // Presses Ctrl+Shift+F<f>; Qt's function-key codes are consecutive, so f = 5 gives Key_F1
        // + 4, which is F5. The window is reactivated first because a dialog or message box of the
        // previous key may have taken focus.
        const auto press = [main](int f) {
            main->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(main));
            QTest::keyClick(main, Qt::Key(Qt::Key_F1 + f - 1), Qt::ControlModifier | Qt::ShiftModifier);
        };

        // F1: a frame with hotspots of the main window and the list in front, through the
        // frame dialog, its choices remembered.
        const QString root = m_demos.filePath(QStringLiteral("Program"));
        // Registered before the key press because the frame dialog is modal and would otherwise
        // block; the handler fills in the root, the screen name and hotspot saving, then confirms.
        fk::test::onNextModal<TfrmGlimmetEdit>([&](TfrmGlimmetEdit *dlg) {
            dlg->txtRootDir->setText(root);
            dlg->txtScreenName->setText(QStringLiteral("Main"));
            dlg->cbxSaveHotSpots->setChecked(true);
            dlg->btnOk->click();
        });
        press(1);
        const settings::IniFile frame(root + QStringLiteral("/Main/Frame.ini"));
        // Controls of the main window are prefixed with frmMain., while the grid of the list in
        // front is written under its bare name.
        QVERIFY(frame.SectionExists(QStringLiteral("frmMain.tabMain")));
        QVERIFY(frame.SectionExists(QStringLiteral("gridMain")));
        QVERIFY(!frame.SectionExists(QStringLiteral("frmMain.gridMain")));
        QCOMPARE(QImage(root + QStringLiteral("/Main/Frame.jpg"), "JPEG").size(), main->size());
        // The dialog's choices are kept in the GLIMMET section of the program ini.
        QCOMPARE(ini->ReadString(QStringLiteral("GLIMMET"), QStringLiteral("RootDir")), root);
        QVERIFY(ini->ReadBool(QStringLiteral("GLIMMET"), QStringLiteral("SaveHotspots"), false));

        // F4: a JPEG on the clipboard.
        press(4);
        // The picture is offered as image/jpeg data of the main window's size.
        const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
        QVERIFY(clip && clip->hasFormat(QStringLiteral("image/jpeg")));
        QCOMPARE(QImage::fromData(clip->data(QStringLiteral("image/jpeg")), "JPEG").size(), main->size());

        // F3 without a picture on the clipboard: said so, no frame.
        QGuiApplication::clipboard()->clear();
        // The message box hook captures the shown text into said.
        QString said;
        fk::test::answerNextMessageBox(QMessageBox::Ok, &said);
        press(3);
        QCOMPARE(said, QStringLiteral("The clipboard holds no picture."));


        // F5: asked, then mailed with the window in front as subject; the picture's file goes.
        fk::test::answerNextMessageBox(QMessageBox::Yes);
        press(5);
        // Exactly one message arrived, logged in as capture.
        const QList<QJsonObject> got = peer.messages();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].value(QStringLiteral("login")).toString(), QStringLiteral("capture"));
        const QJsonObject parsed = got[0].value(QStringLiteral("parsed")).toObject();
        // The subject is the title of the list window in front.
        QCOMPARE(parsed.value(QStringLiteral("subject")).toString(), s.activeList()->windowTitle());
        const QJsonArray att = parsed.value(QStringLiteral("attachments")).toArray();
        QCOMPARE(att.size(), 1);
        QCOMPARE(att[0].toObject().value(QStringLiteral("filename")).toString(), QStringLiteral("screen.jpg"));
        const QImage mailed = QImage::fromData(
            QByteArray::fromBase64(att[0].toObject().value(QStringLiteral("data")).toString().toLatin1()), "JPEG");
        QCOMPARE(mailed.size(), main->size());
        // The temporary screen.jpg in the run temp folder is gone once the mail is sent.
        QVERIFY(!QFileInfo::exists(ucl::RunTempFolder() + QStringLiteral("screen.jpg")));

    }
};

QTEST_MAIN(TestScreenCapture)
#include "test_screencapture.moc"
