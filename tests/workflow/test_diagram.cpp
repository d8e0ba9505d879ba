// The organisation diagram window offscreen: the chart rendered to a PNG with every box on
// the surface and below the title, a loop left out with a warning, bent arrows for boxes two
// bands down, dragging with Ctrl, saving as JPEG or bitmap, and mailing the picture from
// the run's private folder (the desktop's mail client is replaced by a recorder).

#include "../frame/test_periph_modal.h"

#include "frame/frmeditmessages.h"
#include "frame/ucl/runfolders.h"
#include "output/email.h"
#include "platform/mail/standintools.h"
#include "workflow/diagrams.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// The boxes in the order of a vendor whose adjuster C sits under B, which reports to both
// A and E; E reports to D.
const QStringList kRows{QStringLiteral("3,\"ADJUSTER||C\",2"),
                        QStringLiteral("2,\"OFFICE||B\",1,5"), QStringLiteral("1,\"REGION||A\""),
                        QStringLiteral("4,\"REGION||D\""), QStringLiteral("5,\"**OFFICE**||E\",4")};

class RecordingMessages : public TFormMessages
{
public:
    bool confirm(QWidget *, const QString &, const QString &) override { return true; }
    void error(QWidget *, const QString &, const QString &text) override { errors << text; }
    void warning(QWidget *, const QString &, const QString &text) override { errors << text; }
    QStringList errors;
};

} // namespace

class TestDiagram : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    RecordingMessages m_messages;

    static TfrmDiagram *show(const QStringList &rows,
                             const QString &title = QStringLiteral("Acme Insurance"))
    {
        TfrmDiagram *w = TfrmDiagram::ShowDiagram(title, rows, false);
        if (w && !QTest::qWaitForWindowExposed(w))
            return nullptr;
        return w;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        ucl::InitRunFolders(QStringLiteral("fendrake-diagram-test"));
        setFormMessages(&m_messages);
    }

    void cleanupTestCase()
    {
        setFormMessages(nullptr);
        ucl::RemoveRunFolders();
    }

    void init() { m_messages.errors.clear(); }

    // Every box lies on the rendered surface, below the title box; each arrow ends on the
    // top edge of its child.
    void renderedPictureHoldsEveryBox()
    {
        std::unique_ptr<TfrmDiagram> w(show(kRows));
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Acme Insurance - Diagram"));
        TDiagram *surface = w->Diagram;
        const QList<TDiagramNode *> nodes = surface->Nodes();
        QCOMPARE(nodes.size(), 5);

        const QString png = m_dir.filePath(QStringLiteral("diagram.png"));
        QVERIFY(surface->Picture().save(png, "PNG"));
        const QImage image(png);
        QCOMPARE(image.size(), surface->size());
        const QRect title = surface->CaptionElement->geometry();
        for (const TDiagramNode *node : nodes) {
            const QRect box = node->geometry();
            QVERIFY2(image.rect().contains(box), qPrintable(node->Caption()));
            QVERIFY2(!box.intersects(title), qPrintable(node->Caption()));
            // The box's frame is drawn: its four corners are black.
            for (const QPoint corner :
                 {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
                QCOMPARE(image.pixelColor(corner), QColor(Qt::black));
            for (TDiagramNode *child : node->Children) {
                TDiagramLink *link = FindLink(const_cast<TDiagramNode *>(node), child);
                QVERIFY(link);
                QCOMPARE(link->EndPoint, QPoint(child->x() + child->width() / 2, child->y()));
            }
        }
        TDiagramNode *c = FindNode(surface, 3);
        QVERIFY(c);
        QCOMPARE(c->Level, 4);
        QCOMPARE(c->y(), 4 * 90);
        for (const QPoint corner :
             {title.topLeft(), title.topRight(), title.bottomLeft(), title.bottomRight()})
            QCOMPARE(image.pixelColor(corner), QColor(Qt::black));
        QVERIFY(!w->lblWarning->isVisible());
    }

    // Boxes are as wide as their longest name needs, the title box as its title needs, and
    // boxes side by side do not overlap.
    void longNamesGetBoxesWideEnough()
    {
        std::unique_ptr<TfrmDiagram> w(
            show({QStringLiteral("1,\"VENDOR||Northwestern Mutual Casualty Insurance Company\""),
                  QStringLiteral("2,\"OFFICE||Regional Claims Office Sacramento\",1"),
                  QStringLiteral("3,\"OFFICE||B\",1")},
                 QStringLiteral("Northwestern Mutual Casualty Insurance Company of the Pacific")));
        QVERIFY(w);
        const TDiagramCaption *title = w->Diagram->CaptionElement;
        QVERIFY(title->width() > title->CaptionWidth());
        QVERIFY(title->x() >= 0);
        const QList<TDiagramNode *> nodes = w->Diagram->Nodes();
        QCOMPARE(nodes.size(), 3);
        for (const TDiagramNode *node : nodes)
            QVERIFY2(node->width() > node->CaptionWidth(), qPrintable(node->Caption()));
        const QRect left = FindNode(w->Diagram, 2)->geometry();
        const QRect right = FindNode(w->Diagram, 3)->geometry();
        QCOMPARE(left.y(), right.y());
        QVERIFY(!left.intersects(right));
    }

    // A loop that slipped into the links is broken at the link pointing back up; the
    // window says which link it left out, and no box sits on the title.
    void loopIsBrokenWithAWarning()
    {
        std::unique_ptr<TfrmDiagram> w(
            show({QStringLiteral("1,\"OFFICE||A\",2"), QStringLiteral("2,\"ADJUSTER||B\",1")}));
        QVERIFY(w);
        QVERIFY(w->lblWarning->isVisible());
        QVERIFY2(w->lblWarning->text().contains(QStringLiteral("ADJUSTER B -> OFFICE A")),
                 qPrintable(w->lblWarning->text()));
        const QRect title = w->Diagram->CaptionElement->geometry();
        for (const TDiagramNode *node : w->Diagram->Nodes())
            QVERIFY(!node->geometry().intersects(title));
        TDiagramNode *a = FindNode(w->Diagram, 1);
        TDiagramNode *b = FindNode(w->Diagram, 2);
        QCOMPARE(a->Children, QList<TDiagramNode *>{b});
        QVERIFY(a->Parents.isEmpty());
    }

    // A child two bands below its parent gets a bent arrow that swings to the side.
    void skippedBandBendsTheArrow()
    {
        std::unique_ptr<TfrmDiagram> w(show({QStringLiteral("1,\"A\""), QStringLiteral("2,\"B\",1"),
                                             QStringLiteral("3,\"C\",2,1")}));
        QVERIFY(w);
        TDiagramNode *a = FindNode(w->Diagram, 1);
        TDiagramNode *c = FindNode(w->Diagram, 3);
        TDiagramLink *skip = FindLink(a, c);
        QVERIFY(skip && skip->SkipsLevel);
        const QList<QPoint> points = skip->LinePoints();
        QCOMPARE(points.size(), 4);
        QCOMPARE(points[1].x(), (points[0].x() + points[3].x()) / 2 + 50);
        QVERIFY(!FindLink(FindNode(w->Diagram, 2), c)->SkipsLevel);
    }

    // Moving a box with Ctrl carries the children that have no other parent along; a box
    // moved past the edge makes the surface grow, moved back it shrinks again.
    void dragWithCtrlAndSurfaceSize()
    {
        std::unique_ptr<TfrmDiagram> w(show(kRows));
        QVERIFY(w);
        TDiagramNode *d = FindNode(w->Diagram, 4);
        TDiagramNode *e = FindNode(w->Diagram, 5);
        TDiagramNode *b = FindNode(w->Diagram, 2);
        const QPoint eAt = e->pos();
        const QPoint bAt = b->pos();
        d->SetBounds(d->geometry().translated(30, 0), true);
        QCOMPARE(e->pos(), eAt + QPoint(30, 0));
        QCOMPARE(b->pos(), bAt); // B has two parents
        QCOMPARE(FindLink(e, b)->StartPoint, QPoint(e->x() + e->width() / 2, e->y() + e->height()));

        const QSize before = w->Diagram->size();
        const QRect far = b->geometry().translated(2000, 0);
        const QRect back = b->geometry();
        b->SetBounds(far);
        QCOMPARE(w->Diagram->width(), far.x() + far.width());
        b->SetBounds(back);
        QCOMPARE(w->Diagram->size(), before);
    }

    // Save: the format the name's extension names, else JPEG unless the bitmap type is chosen.
    void saveAsJpegOrBitmap_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("jpeg") << 0 << "saved-0"
                              << "saved-0.jpg" << QByteArray("jpeg");
        QTest::newRow("bitmap") << 1 << "saved-1"
                                << "saved-1.bmp" << QByteArray("bmp");
        QTest::newRow("bmp name, jpeg type") << 0 << "x.bmp"
                                             << "x.bmp" << QByteArray("bmp");
        QTest::newRow("jpg name, bitmap type") << 1 << "y.jpg"
                                               << "y.jpg" << QByteArray("jpeg");
    }

    void saveAsJpegOrBitmap()
    {
        QFETCH(int, filter);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(QByteArray, format);
        std::unique_ptr<TfrmDiagram> w(show(kRows));
        QVERIFY(w);
        whenShown<QFileDialog>([&](QFileDialog *dialog) {
            dialog->selectNameFilter(dialog->nameFilters().at(filter));
            emit dialog->filterSelected(dialog->nameFilters().at(filter));
            dialog->setDirectory(m_dir.path());
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(typed);
            static_cast<QDialog *>(dialog)->accept();
        });
        w->btnPrint->click();
        const QString saved = m_dir.filePath(written);
        QVERIFY2(QFile::exists(saved), qPrintable(saved));
        QCOMPARE(QImageReader(saved).format(), format);
        QCOMPARE(QImage(saved).size(), w->Diagram->size());
        QVERIFY(m_messages.errors.isEmpty());
    }

    // E-Mail: the JPEG goes into a fresh folder of the run's private folder as "diagram.jpg",
    // is attached under that name to a new message with the subject "Attached File", and a
    // second mail does not overwrite the first picture.
    void mailAttachesAPrivatePicture()
    {
        std::unique_ptr<TfrmDiagram> w(show(kRows));
        QVERIFY(w);
        StandInTools tools;
        w->btnFax->click();
        const QString first = w->LastMailFile();
        QVERIFY(m_messages.errors.isEmpty());
        const QFileInfo firstInfo(first);
        QCOMPARE(firstInfo.dir().absolutePath().section(u'/', 0, -2) + QLatin1Char('/'),
                 ucl::RunTempFolder());
        QVERIFY(firstInfo.dir().dirName().startsWith(QStringLiteral("diagram-")));
        QCOMPARE(firstInfo.fileName(), QStringLiteral("diagram.jpg"));
        QCOMPARE(QFile::permissions(first) & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
        QCOMPARE(QImageReader(first).format(), QByteArray("jpeg"));
        QCOMPARE(w->Email1->Subject(), QStringLiteral("Attached File"));
        QCOMPARE(w->Email1->Attachment, QStringList{first});
        // Composed in the mail client with the picture attached.
        const QList<QJsonObject> calls = tools.calls();
        QCOMPARE(calls.size(), 1);
        const QStringList args = calls[0].value(QStringLiteral("args")).toVariant().toStringList();
        QCOMPARE(args.mid(0, 4), (QStringList{"--utf8", "--subject", "Attached File", "--attach"}));
        QCOMPARE(QImageReader(args.value(4)).format(), QByteArray("jpeg"));
        QCOMPARE(QFileInfo(args.value(4)).fileName(), QStringLiteral("diagram.jpg"));

        const QByteArray firstBytes = [&] {
            QFile f(first);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        w->btnFax->click();
        QVERIFY(w->LastMailFile() != first);
        QFile again(first);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), firstBytes);
    }

    // Close ends a modal window with OK.
    void closeEndsTheModalWindow()
    {
        bool shown = false;
        whenShown<TfrmDiagram>([&](TfrmDiagram *d) {
            shown = d->isVisible();
            d->btnOk->click();
        });
        QCOMPARE(TfrmDiagram::ShowDiagram(QStringLiteral("Acme"), kRows, true), nullptr);
        QVERIFY(shown);
    }
};

QTEST_MAIN(TestDiagram)
#include "test_diagram.moc"
