/*
 * Tests the hand-over between a running copy and a newly started one, over a local channel whose
 * socket file lives in XDG_RUNTIME_DIR. A helper process (FK_HANDOVER_PEER) plays the running
 * copy: it announces a caption and answers every file name with a fixed reply, optionally after a
 * delay or inside a nested event loop. This test acts as HandOverSender. It first calls
 * FindAppWindow with a class name and a caption prefix, then SendFileToWindow, which returns the
 * reply or NoAnswer. initTestCase sets the runtime folder once, and every peer inherits it, so all
 * sides agree on the channel path.
 */
#include "platform/shell/handover.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The hand-over between two real processes: a receiving peer and this test as the sender.
class TestHandOver : public QObject
{
    Q_OBJECT

    QTemporaryDir m_runtime;

    // Passes caption, reply and delay as arguments, plus "loop" for a nested event loop, and
    // returns the peer's first output line. That line is LISTENING when the peer owns the channel
    // and BUSY when another copy holds it. "NO START" means the peer did not start, or printed
    // nothing, within 5 s each.
    static QByteArray startPeer(QProcess &p, const QString &caption, int reply, int delayMs = 0,
                                bool nestedLoop = false)
    {
        QStringList args{caption, QString::number(reply), QString::number(delayMs)};
        if (nestedLoop)
            args << QStringLiteral("loop");
        p.start(QStringLiteral(FK_HANDOVER_PEER), args);
        if (!p.waitForStarted(5000) || !p.waitForReadyRead(5000))
            return "NO START";
        return p.readLine().trimmed();
    }
    // Closes the peer's stdin first and kills it only if it has not exited within 5 s. The last
    // wait collects a killed process.
    static void stopPeer(QProcess &p)
    {
        p.closeWriteChannel();
        if (!p.waitForFinished(5000))
            p.kill();
        p.waitForFinished(1000);
    }

private slots:
    // The runtime folder is made owner-only. HandOverChannelName is read after the variable is
    // set, and it must lie in that folder and end with the user id.
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        QFile::setPermissions(m_runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Peers inherit the environment: both sides use the same private runtime folder.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        QVERIFY(shell::HandOverChannelName().startsWith(m_runtime.path()));
        QVERIFY(shell::HandOverChannelName().endsWith(QStringLiteral("/WM_ORLENBY-") +
                                                      QString::number(::getuid())));
    }

    // With nothing listening, FindAppWindow fails, and a send without a found copy returns
    // NoAnswer instead of throwing.
    void noCopyRunning()
    {
        shell::HandOverSender sender;
        QVERIFY(!sender.FindAppWindow(QStringLiteral("TfrmMain"), QStringLiteral("Fendrake")));
        QCOMPARE(sender.SendFileToWindow(QStringLiteral("Titles_12")), int(shell::NoAnswer));
    }

    // The reply column is both what the peer answers and what SendFileToWindow must return. The
    // 300-character name checks that only 255 characters reach the receiver.
    void replies_data()
    {
        QTest::addColumn<int>("reply");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("taken") << 1 << QStringLiteral("Titles");
        QTest::newRow("taken and located") << 2 << QStringLiteral("C:\\Temp\\Titles_12.1fd");
        QTest::newRow("long name cut to 255") << 1 << QString(300, u'x');
    }
    void replies()
    {
        QFETCH(int, reply);
        QFETCH(QString, fileName);
        QProcess peer;
        QCOMPARE(startPeer(peer, QStringLiteral("Fendrake - Wayloft [srv:9201]"), reply),
                 QByteArray("LISTENING"));
        // The socket file exists once the peer listens, and it grants no read or write to group or
        // others.
        QVERIFY(QFileInfo(shell::HandOverChannelName()).exists());
        QCOMPARE(QFileInfo(shell::HandOverChannelName()).permissions() &
                     (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
                 QFile::Permissions());

        shell::HandOverSender sender;
        // The class name matches in any case ("tfrmmain"), unlike the caption prefix in
        // otherCaptionIsNoCopy.
        QVERIFY(sender.FindAppWindow(QStringLiteral("tfrmmain"), QStringLiteral("Fendrake")));
        QCOMPARE(sender.SendFileToWindow(fileName), reply);
        QVERIFY(peer.waitForReadyRead(2000));
        // The peer echoes "GOT <name>". For short names left(255) is the whole name; for the
        // 300-character row it is the first 255.
        QCOMPARE(QString::fromUtf8(peer.readLine().trimmed()),
                 QStringLiteral("GOT ") + fileName.left(255));

        // A second copy cannot take the channel while the first one lives.
        QProcess second;
        // BUSY shows the second peer could not bind the path that the first still holds.
        QCOMPARE(startPeer(second, QStringLiteral("Fendrake"), 1), QByteArray("BUSY"));
        stopPeer(second);
        stopPeer(peer);
    }

    // The peer delays its answer by 3000 ms, longer than the sender waits by default, so the
    // result is NoAnswer. The 900–2500 ms bounds show the sender gave up without waiting for the
    // late reply. The peer is killed because its reply is still pending.
    void noAnswerIsNotDone()
    {
        QProcess peer;
        QCOMPARE(startPeer(peer, QStringLiteral("Fendrake"), 2, 3000), QByteArray("LISTENING"));
        shell::HandOverSender sender;
        QVERIFY(sender.FindAppWindow(QStringLiteral("TfrmMain"), QStringLiteral("Fendrake")));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(sender.SendFileToWindow(QStringLiteral("Titles_1")), int(shell::NoAnswer));
        QVERIFY(clock.elapsed() >= 900);
        QVERIFY(clock.elapsed() < 2500);
        peer.kill();
        peer.waitForFinished(2000);
    }

    void senderGoneDuringTheHandlerLeavesTheCopyRunning()
    {
        // The copy's handler runs a nested event loop (a dialog) for longer than the sender
        // waits; the sender gives up and its connection closes meanwhile. The copy goes on
        // and answers the next hand-over.
        QProcess peer;
        QCOMPARE(startPeer(peer, QStringLiteral("Fendrake"), 2, 1500, true), QByteArray("LISTENING"));
        {
            shell::HandOverSender sender;
            QVERIFY(sender.FindAppWindow(QStringLiteral("TfrmMain"), QStringLiteral("Fendrake")));
            // The sender waits 300 ms here while the peer's handler runs for 1500 ms. This sender
            // gives up, and its connection closes when the block ends.
            QCOMPARE(sender.SendFileToWindow(QStringLiteral("Titles_1"), 300), int(shell::NoAnswer));
        }
        shell::HandOverSender again;
        // The larger limits, 5000 and 10000, leave the peer time to finish its first handler
        // before it serves this search and send.
        QVERIFY(again.FindAppWindow(QStringLiteral("TfrmMain"), QStringLiteral("Fendrake"), 5000));
        QCOMPARE(again.SendFileToWindow(QStringLiteral("Titles_2"), 10000), 2);
        // Running shows that the closed first connection did not end the copy.
        QCOMPARE(peer.state(), QProcess::Running);
        stopPeer(peer);
    }

    // A copy with another caption is reached but not accepted. FindAppWindow returns false, but
    // announcedCaption reports what the copy said. The later send returns NoAnswer without
    // delivering anything.
    void otherCaptionIsNoCopy()
    {
        QProcess peer;
        QCOMPARE(startPeer(peer, QStringLiteral("Corriden - Wayloft"), 1), QByteArray("LISTENING"));
        shell::HandOverSender sender;
        QVERIFY(!sender.FindAppWindow(QStringLiteral("TfrmMain"), QStringLiteral("Fendrake")));
        QCOMPARE(sender.announcedCaption(), QStringLiteral("Corriden - Wayloft"));
        QCOMPARE(sender.SendFileToWindow(QStringLiteral("Titles")), int(shell::NoAnswer));
        // Case counts for the caption prefix.
        QVERIFY(!sender.FindAppWindow(QStringLiteral("TfrmMain"), QStringLiteral("corriden")));
        QVERIFY(sender.FindAppWindow(QStringLiteral("TfrmMain"), QStringLiteral("Corriden")));
        // The class name must match as well as the caption.
        QVERIFY(!sender.FindAppWindow(QStringLiteral("TfrmOther"), QStringLiteral("Corriden")));
        stopPeer(peer);
        // After the stop, readAll holds everything the peer printed, so no GOT line means no name
        // was delivered.
        QVERIFY2(!peer.readAll().contains("GOT"), "nothing was handed over");
    }

    // A HandOverReceiver in this process takes the channel. Its caption lambda captures by
    // reference, so the current caption is read at every search. Its handler records each name and
    // returns TakenAndLocated. Sender and receiver share this thread, and the reply still arrives
    // in under 500 ms.
    void ownReceiverIsCalledDirectly()
    {
        QString caption = QStringLiteral("Fendrake - Wayloft");
        QStringList got;
        {
            shell::HandOverReceiver receiver(
                QStringLiteral("TfrmMain"), [&caption] { return caption; },
                [&got](const QString &name) {
                    got << name;
                    return int(shell::TakenAndLocated);
                });
            QVERIFY(receiver.listen());
            shell::HandOverSender sender;
            QElapsedTimer clock;
            clock.start();
            QVERIFY(sender.FindAppWindow(QStringLiteral("TfrmMain"), QStringLiteral("Fendrake")));
            QCOMPARE(sender.SendFileToWindow(QStringLiteral("Titles_12")),
                     int(shell::TakenAndLocated));
            QVERIFY(clock.elapsed() < 500);
            QCOMPARE(got, QStringList{QStringLiteral("Titles_12")});

            // Changing the captured string makes the same receiver fail the prefix check at once.
            caption = QStringLiteral("Corriden - Wayloft");
            QVERIFY(!sender.FindAppWindow(QStringLiteral("TfrmMain"), QStringLiteral("Fendrake")));
            QCOMPARE(sender.SendFileToWindow(QStringLiteral("Titles_1")), int(shell::NoAnswer));
        }
        // Once the receiver is gone nothing is found.
        shell::HandOverSender sender;
        QVERIFY(!sender.FindAppWindow(QStringLiteral("TfrmMain"), QStringLiteral("Fendrake")));
    }

    // A killed copy leaves its socket file behind. That stale file must not be found as a running
    // copy, and it must not stop the next peer from listening on the same path.
    void channelOfEndedCopyIsTakenOver()
    {
        QProcess crashed;
        QCOMPARE(startPeer(crashed, QStringLiteral("Fendrake"), 1), QByteArray("LISTENING"));
        crashed.kill(); // leaves its socket file behind
        crashed.waitForFinished(2000);
        QVERIFY(QFileInfo::exists(shell::HandOverChannelName()));
        shell::HandOverSender sender;
        QVERIFY(!sender.FindAppWindow(QStringLiteral("TfrmMain"), QStringLiteral("Fendrake")));

        QProcess next;
        QCOMPARE(startPeer(next, QStringLiteral("Fendrake"), 2), QByteArray("LISTENING"));
        QVERIFY(sender.FindAppWindow(QStringLiteral("TfrmMain"), QStringLiteral("Fendrake")));
        QCOMPARE(sender.SendFileToWindow(QStringLiteral("Active_5")), 2);
        stopPeer(next);
    }
};

QTEST_GUILESS_MAIN(TestHandOver)
#include "test_handover.moc"
