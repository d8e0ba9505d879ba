// A mail message dropped onto the logged-in program's main window leaves its attachments in
// "IMGDrop" of the run's own temporary folder: a message file from the file manager or a mail
// client, and message data dragged from a mail client. The fixture is a real message with
// two attachments.

#include "harness/programsession.h"

#include "frame/frmmain.h"
#include "frame/ucl/runfolders.h"
#include "frame/ucl/unit.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using fk::test::ProgramSession;
using fk::test::TestUser;

namespace {

QString fixture()
{
    return qEnvironmentVariable("FK_SOURCE_DIR") +
           QStringLiteral("/tests/app/data/message-with-two-attachments.eml");
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Drags data onto the widget and drops it there, as the window system delivers a drop.
bool drop(QWidget *target, QMimeData *data)
{
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                       Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

} // namespace

class TestDrops : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    QTemporaryDir m_home;
    TestUser m_user;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QVERIFY2(QFile::exists(fixture()), qPrintable(fixture()));
        m_h = std::make_unique<fk::test::Harness>();
        ProgramSession::PrepareProcess(*m_h, m_home.path());
        m_user = ProgramSession::CreateUser(*m_h, QStringLiteral("TARN"), QStringLiteral("drops"),
                                            QStringLiteral("Dropped-Mail-5"));
        QVERIFY(m_user.id > 0);
    }

    void cleanupTestCase()
    {
        if (m_h)
            ProgramSession::DropUser(*m_h, m_user);
        ucl::UnitShutdown();
    }

    // Both attachments of the dropped message are saved by position with their extensions.
    void droppedMessageLeavesItsAttachments_data()
    {
        QTest::addColumn<bool>("asFile");
        QTest::newRow("message file") << true;
        QTest::newRow("message data") << false;
    }
    void droppedMessageLeavesItsAttachments()
    {
        QFETCH(bool, asFile);
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        const QString folder = QDir(ucl::RunTempFolder()).filePath(QStringLiteral("IMGDrop"));
        QDir(folder).removeRecursively();

        QMimeData data;
        if (asFile)
            data.setUrls({QUrl::fromLocalFile(fixture())});
        else
            data.setData(QStringLiteral("message/rfc822"), readAll(fixture()));
        QVERIFY(drop(s.main(), &data));

        QStringList saved = QDir(folder).entryList(QDir::Files, QDir::Name);
        QCOMPARE(saved, (QStringList{QStringLiteral("1.pdf"), QStringLiteral("2.jpg")}));
        QVERIFY(readAll(QDir(folder).filePath(QStringLiteral("1.pdf"))).startsWith("%PDF-1.4"));
        QVERIFY(readAll(QDir(folder).filePath(QStringLiteral("2.jpg"))).startsWith("\xFF\xD8\xFF\xE0"));
    }
};

QTEST_MAIN(TestDrops)
#include "test_drops.moc"
