// The drop targets on real widgets, driven by synthesised drag events: the effect chosen by
// keys and allowed effects, pictures and mail items taken at the drop or at the entry,
// refused drops, scrolling near the edges, registration and the main window's call point.

#include "output/droptargets.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QListWidget>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// Each slot sends synthetic drag events straight to a widget and checks the effect, acceptance and
// what the target's handlers saw.
class TestDropTargets : public QObject
{
    Q_OBJECT
private slots:
    void effectByKeys_data();
    void effectByKeys();
    void effectHandlerDecides();
    void emptyDragtypesRefuses();
    void pictureAtTheDrop();
    void unreadablePictureRefusesDrop_data();
    void unreadablePictureRefusesDrop();
    void mailItemsNamed();
    void plainFilesRefused();
    void scrollsNearEdges();
    void registration();
    void mainWindowCallPoint();
};

namespace {

// Default set of actions offered by the simulated source: all three.
constexpr Qt::DropActions AllActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// Sends one drag event to `widget`; returns whether the widget accepted it, and the action.
struct Answer
{
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// A DragLeave carries no position or data, so it is sent on its own and answers with the defaults.
// The other three event types share QDropEvent as a base, so one pointer can hold any of them.
// Acceptance and the drop action are read after the widget has handled the event.
Answer send(QWidget *widget, QEvent::Type type, const QMimeData *data, QPoint pos = {20, 20},
            Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::DropActions offered = AllActions)
{
    if (type == QEvent::DragLeave) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(widget, &leave);
        return {};
    }
    std::unique_ptr<QDropEvent> event;
    if (type == QEvent::DragEnter)
        event = std::make_unique<QDragEnterEvent>(pos, offered, data, Qt::LeftButton, modifiers);
    else if (type == QEvent::DragMove)
        event = std::make_unique<QDragMoveEvent>(pos, offered, data, Qt::LeftButton, modifiers);
    else
        event =
            std::make_unique<QDropEvent>(QPointF(pos), offered, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(widget, event.get());
    return {event->isAccepted(), event->dropAction()};
}

// Enter, move and drop at one point.
Answer dragAndDrop(QWidget *widget, const QMimeData *data,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A refused entry ends the drag here, just as a real drag would get no move or drop. The three
    // points differ by one pixel so that each event arrives at a new position.
    const Answer enter = send(widget, QEvent::DragEnter, data, {20, 20}, modifiers);
    if (!enter.accepted)
        return enter;
    send(widget, QEvent::DragMove, data, {21, 21}, modifiers);
    return send(widget, QEvent::Drop, data, {22, 22}, modifiers);
}

// Encodes a blue image as PNG bytes; its size lets tests check the Bitmap the target decoded.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds a multipart mail with a plain text body and one PDF attachment, encoded as base64 between
// "B" boundaries.
QByteArray mailWithAttachment(const QByteArray &subject, const QByteArray &fileName,
                              const QByteArray &content)
{
    return "From: a@example.org\r\nSubject: " + subject +
           "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
           "--B\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
           "--B\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"" +
           fileName + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + content.toBase64() +
           "\r\n--B--\r\n";
}

// Records what the drop event saw while it ran.
struct DropRecord
{
    int drops = 0;
    QSize bitmap;
    QStringList names;
    TDropEffect effect = deNone;
};

// The bitmap and names are copied inside the handler, because once the drop is over the target
// holds neither; the tests check Bitmap is null and Names is empty afterwards.
void record(TDropImageTarget *target, DropRecord *seen)
{
    QObject::connect(
        target, &TDropTarget::OnDrop, target,
        [target, seen](TDropTarget *, Qt::KeyboardModifiers, QPoint, TDropEffect *effect) {
            ++seen->drops;
            seen->bitmap = target->Bitmap().size();
            seen->effect = *effect;
            if (auto *mail = qobject_cast<TDropOutlookTarget *>(target))
                seen->names = mail->Names();
        });
}

// A window with a registered target that allows copy, its drops recorded.
template <typename Target> struct Fixture
{
    // The window is declared before the target, so the target is built on an existing window. The
    // target is also destroyed first, which detaches it from the window before the window deletes
    // its children.
    Fixture()
    {
        target.setDragtypes(TDropTarget::dtCopy);
        target.Register(&window);
        record(&target, &seen);
    }
    QWidget window;
    Target target{&window};
    DropRecord seen;
};

// A failed QVERIFY here returns only from this helper, not from the calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Worked rows: Shift asks for move, and Shift+Ctrl for link. When the asked effect is not allowed,
// copy is chosen if it is allowed. With no keys and no copy, move wins over link. Copy allowed but
// only move offered gives no effect.
void TestDropTargets::effectByKeys_data()
{
    QTest::addColumn<int>("dragtypes");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("offered");
    QTest::addColumn<int>("wanted");
    const int all = TDropTarget::dtCopy | TDropTarget::dtMove | TDropTarget::dtLink;
    const int shift = Qt::ShiftModifier;
    const int ctrl = Qt::ControlModifier;
    const int offerAll = int(AllActions);
    QTest::newRow("none allowed") << 0 << 0 << offerAll << int(deNone);
    QTest::newRow("ctrl, copy allowed")
        << int(TDropTarget::dtCopy) << ctrl << offerAll << int(deCopy);
    QTest::newRow("shift, move allowed") << all << shift << offerAll << int(deMove);
    QTest::newRow("shift, move not allowed")
        << int(TDropTarget::dtCopy | TDropTarget::dtLink) << shift << offerAll << int(deCopy);
    QTest::newRow("shift+ctrl, link allowed") << all << (shift | ctrl) << offerAll << int(deLink);
    QTest::newRow("shift+ctrl, link not allowed") << int(TDropTarget::dtMove | TDropTarget::dtCopy)
                                                  << (shift | ctrl) << offerAll << int(deCopy);
    QTest::newRow("no keys, move and link")
        << int(TDropTarget::dtMove | TDropTarget::dtLink) << 0 << offerAll << int(deMove);
    QTest::newRow("no keys, link only") << int(TDropTarget::dtLink) << 0 << offerAll << int(deLink);
    QTest::newRow("source offers move only") << all << 0 << int(Qt::MoveAction) << int(deMove);
    QTest::newRow("source offers nothing allowed")
        << int(TDropTarget::dtCopy) << 0 << int(Qt::MoveAction) << int(deNone);
}

void TestDropTargets::effectByKeys()
{
    QFETCH(int, dragtypes);
    QFETCH(int, modifiers);
    QFETCH(int, offered);
    QFETCH(int, wanted);
    QWidget window;
    window.resize(200, 200);
    TDropImageTarget target(&window);
    target.setDragtypes(TDropTarget::TDragTypes::fromInt(dragtypes));
    target.Register(&window);
    // The out-of-range start value shows whether OnEnter ran and wrote an effect.
    TDropEffect entered = 0xff;
    connect(&target, &TDropTarget::OnEnter, this,
            [&](TDropTarget *, Qt::KeyboardModifiers, QPoint, TDropEffect *effect) {
                entered = *effect;
            });
    QMimeData data;
    data.setData(QStringLiteral("image/png"), png(2, 2));
    const Answer answer =
        send(&window, QEvent::DragEnter, &data, {100, 100},
             Qt::KeyboardModifiers::fromInt(modifiers), Qt::DropActions::fromInt(offered));
    // Ends the drag so the target is not left in the middle of one.
    send(&window, QEvent::DragLeave, &data);
    QCOMPARE(int(entered), wanted);
    QCOMPARE(answer.accepted, wanted != int(deNone));
    // The comparison is done as ints, so each TDropEffect value must equal the Qt::DropAction it
    // maps to.
    QCOMPARE(int(answer.action), wanted);
}

void TestDropTargets::effectHandlerDecides()
{
    QWidget window;
    TDropImageTarget target(&window);
    target.setDragtypes(TDropTarget::dtCopy | TDropTarget::dtMove);
    target.Register(&window);
    TDropEffect offeredToHandler = 0;
    connect(&target, &TDropTarget::OnGetDropEffect, this,
            [&](TDropTarget *, Qt::KeyboardModifiers, QPoint, TDropEffect *effect) {
                offeredToHandler = *effect;
                *effect = deMove;
            });
    // All three effects are offered, but the handler is given only copy and move, the ones the
    // target allows, and its choice of move is returned.
    QCOMPARE(target.GetValidDropEffect(Qt::NoModifier, {5, 5}, deCopy | deMove | deLink), deMove);
    // The handler sees only the effects the target allows.
    QCOMPARE(offeredToHandler, deCopy | deMove);
}

void TestDropTargets::emptyDragtypesRefuses()
{
    Fixture<TDropImageTarget> f;
    f.target.setDragtypes({});
    QMimeData data;
    data.setImageData(QImage::fromData(png(3, 3)));
    data.setData(QStringLiteral("image/png"), png(3, 3));
    // With no drag types at all, even the entry is refused and no drop is raised.
    QVERIFY(!dragAndDrop(&f.window, &data).accepted);
    QCOMPARE(f.seen.drops, 0);
    // A drop whose effect is no longer allowed when it arrives raises no event.
    f.target.setDragtypes(TDropTarget::dtCopy);
    QVERIFY(send(&f.window, QEvent::DragEnter, &data).accepted);
    f.target.setDragtypes({});
    const Answer dropped = send(&f.window, QEvent::Drop, &data);
    QVERIFY(!dropped.accepted);
    QCOMPARE(f.seen.drops, 0);
}

// By default the picture is decoded only at the drop. After setGetDataOnEnter(true) it is already
// decoded when OnEnter runs, and both rounds raise a drop.
void TestDropTargets::pictureAtTheDrop()
{
    Fixture<TDropImageTarget> f;
    QSize atEnter;
    connect(&f.target, &TDropTarget::OnEnter, this,
            [&](TDropTarget *, Qt::KeyboardModifiers, QPoint, TDropEffect *) {
                atEnter = f.target.Bitmap().size();
            });
    QMimeData data;
    data.setData(QStringLiteral("image/png"), png(12, 8));

    const Answer answer = dragAndDrop(&f.window, &data);
    QVERIFY(answer.accepted);
    QCOMPARE(answer.action, Qt::CopyAction);
    QCOMPARE(f.seen.drops, 1);
    QCOMPARE(f.seen.effect, deCopy);
    QCOMPARE(f.seen.bitmap, QSize(12, 8));
    QCOMPARE(atEnter, QSize(0, 0)); // fetched at the drop, not before
    // The bitmap is released once the drop is handled.
    QVERIFY(f.target.Bitmap().isNull());

    f.target.setGetDataOnEnter(true);
    QVERIFY(dragAndDrop(&f.window, &data).accepted);
    QCOMPARE(atEnter, QSize(12, 8));
    QCOMPARE(f.seen.drops, 2);
}

void TestDropTargets::unreadablePictureRefusesDrop_data()
{
    QTest::addColumn<bool>("onEnter");
    QTest::newRow("fetched at the drop") << false;
    QTest::newRow("fetched at the entry") << true;
}

void TestDropTargets::unreadablePictureRefusesDrop()
{
    QFETCH(bool, onEnter);
    Fixture<TDropImageTarget> f;
    f.target.setGetDataOnEnter(onEnter);
    QMimeData data;
    data.setData(QStringLiteral("image/png"), "not a picture");
    // The entry is accepted in both rows, and the bytes that are not a picture only make the drop
    // itself refused, with no effect and no drop event.
    QVERIFY(send(&f.window, QEvent::DragEnter, &data).accepted);
    const Answer dropped = send(&f.window, QEvent::Drop, &data);
    QVERIFY(!dropped.accepted);
    QCOMPARE(dropped.action, Qt::IgnoreAction);
    QCOMPARE(f.seen.drops, 0);
}

void TestDropTargets::mailItemsNamed()
{
    Fixture<TDropOutlookTarget> f;

    QTemporaryDir dir;
    const QString eml = dir.filePath(QStringLiteral("Claim 77.eml"));
    writeFile(eml, mailWithAttachment("Claim 77", "estimate.pdf", "%PDF"));
    QMimeData data;
    // The drag carries both the message data and the URL of an .eml file. The message is named
    // from its subject and comes first, and the file keeps its own name.
    data.setData(shell::MessageRfc822, mailWithAttachment("Title 12", "title.pdf", "%PDF"));
    data.setUrls({QUrl::fromLocalFile(eml)});
    QVERIFY(dragAndDrop(&f.window, &data).accepted);
    QCOMPARE(f.seen.drops, 1);
    QCOMPARE(f.seen.names,
             QStringList({QStringLiteral("Title 12.eml"), QStringLiteral("Claim 77.eml")}));
    QVERIFY(f.target.Names().isEmpty());

    // A picture in the same drag is taken instead, with no names.
    QMimeData both;
    both.setData(QStringLiteral("image/png"), png(4, 4));
    both.setData(shell::MessageRfc822, mailWithAttachment("Title 12", "title.pdf", "%PDF"));
    QVERIFY(dragAndDrop(&f.window, &both).accepted);
    QCOMPARE(f.seen.bitmap, QSize(4, 4));
    QVERIFY(f.seen.names.isEmpty());

    // An unreadable picture and no items still make a drop, with no names.
    QMimeData broken;
    broken.setData(QStringLiteral("image/png"), "broken");
    QVERIFY(dragAndDrop(&f.window, &broken).accepted);
    QCOMPARE(f.seen.drops, 3);
    QVERIFY(f.seen.names.isEmpty());
}

void TestDropTargets::plainFilesRefused()
{
    Fixture<TDropOutlookTarget> f;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    writeFile(path, "text");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    // A URL to a file other than a mail item gives this target nothing to take, so the entry is
    // refused.
    QVERIFY(!dragAndDrop(&f.window, &data).accepted);
    QCOMPARE(f.seen.drops, 0);
}

// With 200 rows in a 150-pixel list scrolled per item, one scroll step is one row. A drag held in
// the middle must not scroll at all.
void TestDropTargets::scrollsNearEdges()
{
    QListWidget list;
    list.setObjectName(QStringLiteral("lstDrop"));
    for (int i = 0; i < 200; ++i)
        list.addItem(QStringLiteral("Row %1").arg(i));
    list.resize(200, 150);
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    TDropImageTarget target(&list);
    target.setDragtypes(TDropTarget::dtCopy);
    target.Register(&list);
    QScrollBar *bar = list.verticalScrollBar();
    QCOMPARE(bar->value(), 0);
    QWidget *viewport = list.viewport();
    const int height = viewport->height();

    QMimeData data;
    data.setData(QStringLiteral("image/png"), png(2, 2));
    const QPoint middle(50, height / 2);
    QVERIFY(send(viewport, QEvent::DragEnter, &data, middle).accepted);
    send(viewport, QEvent::DragMove, &data, middle);
    QTest::qWait(250);
    QCOMPARE(bar->value(), 0);

    // Near the bottom edge: one line every 100 ms.
    send(viewport, QEvent::DragMove, &data, QPoint(50, height - 2));
    // Held two pixels from the bottom, at least three steps are expected within two seconds.
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() >= 3, 2000);
    // Back in the middle it stops.
    send(viewport, QEvent::DragMove, &data, middle);
    // Once back in the middle, the value must stay where it stopped.
    const int stopped = bar->value();
    QTest::qWait(300);
    QCOMPARE(bar->value(), stopped);

    // Near the top edge it goes back up; leaving stops it.
    send(viewport, QEvent::DragMove, &data, QPoint(50, 1));
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() < stopped, 2000);
    send(viewport, QEvent::DragLeave, &data);
    const int left = bar->value();
    QTest::qWait(300);
    QCOMPARE(bar->value(), left);
}

void TestDropTargets::registration()
{
    QWidget first;
    QWidget second;
    QVERIFY(!first.acceptDrops());
    TDropImageTarget target;
    target.setDragtypes(TDropTarget::dtCopy);
    // Registering turns on acceptDrops for the window and records it as the target window.
    target.Register(&first);
    QCOMPARE(target.TargetWindow(), &first);
    QVERIFY(first.acceptDrops());

    QMimeData data;
    data.setData(QStringLiteral("image/png"), png(2, 2));
    // Registering again moves the target: the first window stops accepting drops and refuses
    // entries.
    target.Register(&second);
    QVERIFY(!first.acceptDrops());
    QVERIFY(second.acceptDrops());
    QVERIFY(!send(&first, QEvent::DragEnter, &data).accepted);
    QVERIFY(send(&second, QEvent::DragEnter, &data).accepted);
    send(&second, QEvent::DragLeave, &data);

    // Registering nullptr detaches the target from every window.
    target.Register(nullptr);
    QCOMPARE(target.TargetWindow(), nullptr);
    QVERIFY(!second.acceptDrops());

    // A registered window that goes away first leaves the target usable.
    auto *gone = new QWidget;
    target.Register(gone);
    delete gone;
    QCOMPARE(target.TargetWindow(), nullptr);
    target.Register(&first);
    QVERIFY(send(&first, QEvent::DragEnter, &data).accepted);
    send(&first, QEvent::DragLeave, &data);
}

void TestDropTargets::mainWindowCallPoint()
{
    QWidget mainWindow;
    mainWindow.resize(300, 200);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("IMGDrop"));
    QVERIFY(QDir().mkpath(folder));
    QStringList saved;
    // The helper returns a copy-only target named "DropTarget" and parented to the main window.
    // The callback runs on each drop and saves the attachments into the folder.
    TDropOutlookTarget *target =
        RegisterMainWindowDrops(&mainWindow, [&](TDropOutlookTarget *drop) {
            saved = drop->SaveAttachments(folder, {QStringLiteral("ESTIMATE.pdf")});
        });
    QCOMPARE(target->parent(), &mainWindow);
    QCOMPARE(mainWindow.findChild<TDropOutlookTarget *>(QStringLiteral("DropTarget")), target);
    QCOMPARE(target->Dragtypes(), TDropTarget::TDragTypes(TDropTarget::dtCopy));

    QMimeData data;
    data.setData(shell::MessageRfc822, mailWithAttachment("Claim 5", "estimate.pdf", "%PDF-1"));
    // Copy only: a move asked with Shift still copies.
    const Answer answer = dragAndDrop(&mainWindow, &data, Qt::ShiftModifier);
    QVERIFY(answer.accepted);
    QCOMPARE(answer.action, Qt::CopyAction);
    // The single attachment is saved as 1.pdf in the folder with its bytes unchanged.
    QCOMPARE(saved, QStringList{folder + QStringLiteral("/1.pdf")});
    QFile file(saved.value(0));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("%PDF-1"));
}

QTEST_MAIN(TestDropTargets)
#include "test_droptargets.moc"
