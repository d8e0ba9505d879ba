#include "../harness/xdgfolders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

// The fendrake program started offscreen as a real process.
class TestFendrake : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QProcessEnvironment m_env;

    struct Run
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
        qint64 ms = 0;
    };

    // Runs the program. With terminateAt, the program is asked to end (SIGTERM) once its
    // standard error shows that text: a run that reaches the login dialog waits there.
    Run runFendrake(const QStringList &args, const QString &logRules = QString(),
                    const QByteArray &terminateAt = QByteArray(),
                    const QString &program = QStringLiteral(FK_FENDRAKE))
    {
        QProcess p;
        QProcessEnvironment env = m_env;
        if (!logRules.isEmpty())
            env.insert(QStringLiteral("QT_LOGGING_RULES"), logRules);
        p.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        p.start(program, args);
        Run r;
        if (!p.waitForStarted(5000)) {
            p.kill();
            p.waitForFinished(1000);
            return r;
        }
        if (!terminateAt.isEmpty()) {
            while (!r.err.contains(terminateAt) && p.state() == QProcess::Running &&
                   clock.elapsed() < 20000) {
                p.waitForReadyRead(200);
                r.err += p.readAllStandardError();
            }
            p.terminate();
        }
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished(1000);
            return r;
        }
        r.ms = clock.elapsed();
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
        r.out = p.readAllStandardOutput();
        r.err += p.readAllStandardError();
        return r;
    }

    // The per-user folder that holds the runs' temporary folders.
    QString tempBase() const
    {
        return m_home.filePath(QStringLiteral("tmp/Mossbridge-%1/fendrake").arg(::getuid()));
    }
    QStringList leftoverTempFolders() const
    {
        return QDir(tempBase()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QByteArray startPeer(QProcess &p, const QString &caption, int reply, int delayMs = 0)
    {
        p.setProcessEnvironment(m_env);
        p.start(QStringLiteral(FK_HANDOVER_PEER),
                {caption, QString::number(reply), QString::number(delayMs)});
        if (!p.waitForStarted(5000) || !p.waitForReadyRead(5000))
            return "NO START";
        return p.readLine().trimmed();
    }
    static void stopPeer(QProcess &p)
    {
        p.closeWriteChannel();
        if (!p.waitForFinished(5000))
            p.kill();
        p.waitForFinished(1000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_env.remove(QStringLiteral("QT_LOGGING_RULES"));
        m_env = fk::test::WithPrivateXdgFolders(m_home.path(), m_env);
        QDir().mkpath(m_home.filePath(QStringLiteral("tmp")));
        m_env.insert(QStringLiteral("TMPDIR"), m_home.filePath(QStringLiteral("tmp")));
        // This process is the sender side of the hand-over tests' peers as well.
        qputenv("XDG_RUNTIME_DIR",
                QFile::encodeName(m_home.filePath(QStringLiteral("XDG_RUNTIME_DIR"))));
    }

    void twoArgumentsRunThroughAndClean()
    {
        // Two arguments lead to the login dialog; asked to end there, the program leaves
        // the dialog and still cleans up.
        const Run r = runFendrake({QStringLiteral("/HOST:10.0.0.5"), QStringLiteral("/PORT:9300")},
                                  QStringLiteral("fendrake.app.start.info=true"), "login dialog shown");
        QCOMPARE(r.exitCode, 128 + 15);
        QVERIFY2(r.err.contains("connection defaults: host 10.0.0.5 port 9300"), r.err.constData());
        QVERIFY2(r.err.contains("start sequence complete"), r.err.constData());
        QVERIFY2(r.err.contains("termination requested by signal 15"), r.err.constData());
        QVERIFY2(QFileInfo(tempBase()).isDir(), "the run made its temporary folder");
        QCOMPARE(leftoverTempFolders(), QStringList());
    }

    // The web engine (with the OpenGL context it has the application make) is loaded by the
    // claims import's browser module at its first use, never with the program: linked in, it
    // would more than double the time to the login dialog.
    void startsWithoutTheWebEngine()
    {
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {QStringLiteral(FK_FENDRAKE)});
        QVERIFY(ldd.waitForFinished(30000));
        const QByteArray libraries = ldd.readAllStandardOutput();
        QVERIFY2(libraries.contains("libQt6Widgets"), libraries.constData());
        for (const char *library : {"libQt6WebEngine", "libQt6Quick", "libQt6Qml"})
            QVERIFY2(!libraries.contains(library), library);
        QVERIFY(QFileInfo::exists(QFileInfo(QStringLiteral(FK_FENDRAKE))
                                      .dir()
                                      .filePath(QStringLiteral("libfk_claimsbrowser.so"))));
    }

    void fewerThanTwoArgumentsShowsTheShortcutCreator_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("one") << QStringList{"/HOST:srv"};
        QTest::newRow("only a file, no copy running") << QStringList{"/FILE:Titles_12.1fd"};
    }
    void fewerThanTwoArgumentsShowsTheShortcutCreator()
    {
        QFETCH(QStringList, args);
        // The shortcut creator waits for the user; asked to end there, the program leaves
        // it, goes no further and still cleans up.
        const Run r = runFendrake(args, QStringLiteral("fendrake.app.start.info=true"),
                                  "shortcut creator shown");
        QCOMPARE(r.exitCode, 128 + 15);
        QVERIFY2(r.err.contains("shortcut creator shown"), r.err.constData());
        QVERIFY2(!r.err.contains("start sequence complete"), r.err.constData());
        QCOMPARE(leftoverTempFolders(), QStringList());
    }

    // The default host comes from the program's own INI file, "fendrake.INI" beside it (the
    // program runs here from a folder of its own, through a hard link).
    void defaultHostAndBadPort()
    {
        const QString folder = m_home.filePath(QStringLiteral("installed"));
        QDir().mkpath(folder);
        const QString program = folder + QStringLiteral("/fendrake");
        QFile::remove(program);
        if (::link(FK_FENDRAKE, QFile::encodeName(program).constData()) != 0)
            QVERIFY(QFile::copy(QStringLiteral(FK_FENDRAKE), program));
        const QString ini = folder + QStringLiteral("/fendrake.INI");
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Connection]\nDefaultHost=inihost\n");
        f.close();
        const Run r = runFendrake({QStringLiteral("/PORT:abc"), QStringLiteral("x")},
                                  QStringLiteral("fendrake.app.start.info=true"), "login dialog shown",
                                  program);
        QFile::remove(program);
        QCOMPARE(r.exitCode, 128 + 15);
        QVERIFY2(r.err.contains("connection defaults: host inihost port 0"), r.err.constData());
    }

    void handsFileToRunningCopy()
    {
        QProcess peer;
        QCOMPARE(startPeer(peer, QStringLiteral("Fendrake - Wayloft"), 2), QByteArray("LISTENING"));
        const Run r = runFendrake({QStringLiteral("/FILE:/home/jdoe/Titles_12.1fd")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(peer.waitForReadyRead(2000));
        QCOMPARE(peer.readLine().trimmed(), QByteArray("GOT /home/jdoe/Titles_12.1fd"));
        QVERIFY2(!r.err.contains("Please use the format"), "ended after the hand-over");
        QCOMPARE(leftoverTempFolders(), QStringList());
        stopPeer(peer);
    }

    void otherTitleIsNotARunningCopy()
    {
        QProcess peer;
        QCOMPARE(startPeer(peer, QStringLiteral("Corriden - Wayloft"), 1), QByteArray("LISTENING"));
        const Run r =
            runFendrake({QStringLiteral("/FILE:Titles_12.1fd"), QStringLiteral("/HOST:x")},
                        QStringLiteral("fendrake.app.start.info=true"), "login dialog shown");
        QCOMPARE(r.exitCode, 128 + 15);
        QVERIFY2(r.err.contains("start sequence complete"), "the start went on");
        stopPeer(peer);
        QVERIFY(!peer.readAll().contains("GOT"));
    }

    void unansweredHandOverIsNotSuccess()
    {
        QProcess peer;
        // The peer would answer only after 30 s; a run is waited for 20 s at most, so its own
        // exit code says the program gave up by itself.
        QCOMPARE(startPeer(peer, QStringLiteral("Fendrake"), 1, 30000), QByteArray("LISTENING"));
        const Run r = runFendrake({QStringLiteral("/FILE:Titles_3")});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("did not answer"), r.err.constData());
        peer.kill();
        peer.waitForFinished(2000);
        QCOMPARE(leftoverTempFolders(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestFendrake)
#include "test_fendrake.moc"
