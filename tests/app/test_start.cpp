/*
 * Runs the start sequence in-process with scripted hooks and checks five things: how command-line
 * switches become connection settings, where the default host is looked up, how many arguments are
 * needed before the program is ready, the shift-key reset of saved grid settings, and the order of
 * automatically created forms. initTestCase first points the config, data, runtime and temp
 * locations into a private temporary directory and only then starts the unit, so the settings the
 * tests read and write stay there. After run() each test inspects a Recorder, which hooksFor binds
 * to the three hooks by reference.
 */
#include "app/formorder.h"
#include "app/startsequence.h"
#include "frame/appuser.h"
#include "frame/ucl/files.h"
#include "frame/ucl/profile.h"
#include "frame/ucl/unit.h"

#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The start sequence in-process, with the keyboard and the question box replaced.
class TestStart : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    // Holds the scripted input and the captured output of one StartSequence. shift and answer are
    // what the hooks return, and the counters and the question list record how often and with what
    // arguments the sequence called them.
    struct Recorder
    {
        int shiftPolls = 0;
        bool shift = false;
        bool answer = false;
        QStringList questions;
        int shortcutInfo = 0;
    };
    // The lambdas capture r by reference, so the Recorder must outlive the StartSequence that
    // holds these hooks. Each test declares r before the sequence in the same scope, so the
    // sequence is destroyed first.
    static StartHooks hooksFor(Recorder &r)
    {
        StartHooks h;
        h.shiftDown = [&r] {
            ++r.shiftPolls;
            return r.shift;
        };
        h.confirm = [&r](const QString &caption, const QString &question) {
            // Caption and question are joined with '|' so that one string comparison checks both,
            // as shiftResetsGridSettings does.
            r.questions << caption + u'|' + question;
            return r.answer;
        };
        h.shortcutInfo = [&r] { ++r.shortcutInfo; };
        return h;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Each variable gets its own subdirectory named after it. All four are made owner-only
        // because Qt's standard paths expect the runtime directory to have 0700 permissions.
        for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
            const QString dir = m_home.filePath(QLatin1String(var));
            QDir().mkpath(dir);
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv(var, QFile::encodeName(dir));
        }
        // Called after the environment is set, so any location the unit resolves at startup lies
        // inside the temporary home.
        ucl::UnitStartup(QStringLiteral("fendrake-test"));
    }
    void cleanupTestCase() { ucl::UnitShutdown(); }

    void setHostAndPort_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("portNumber");
        QTest::newRow("name") << "appsrv.example.net"
                              << "9201"
                              << "appsrv.example.net"
                              << "" << 9201;
        QTest::newRow("address") << "10.0.0.5"
                                 << "9300"
                                 << ""
                                 << "10.0.0.5" << 9300;
        QTest::newRow("no range check") << "999.1.1.1"
                                        << "1"
                                        << ""
                                        << "999.1.1.1" << 1;
        QTest::newRow("three numbers are a name") << "10.0.5"
                                                  << "1"
                                                  << "10.0.5"
                                                  << "" << 1;
        QTest::newRow("port not a number") << "h"
                                           << "92O1"
                                           << "h"
                                           << "" << 0;
        QTest::newRow("port empty") << "h"
                                    << ""
                                    << "h"
                                    << "" << 0;
        // 70000 is above the 16-bit port maximum of 65535, so the port reads as 0.
        QTest::newRow("port out of range") << "h"
                                           << "70000"
                                           << "h"
                                           << "" << 0;
    }
    void setHostAndPort()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        Recorder r;
        // The host uses the slash-colon form in upper case and the port uses the dash-equals form
        // in lower case, so one command line shows both forms being accepted.
        StartSequence start({QStringLiteral("fendrake"), QStringLiteral("/HOST:") + host,
                             QStringLiteral("-port=") + port},
                            hooksFor(r));
        QCOMPARE(start.run(), StartOutcome::Ready);
        const TConnectionSettings &c = start.connection();
        QTEST(c.GetHostName(), "hostName");
        QTEST(c.GetHostAddress(), "address");
        QTEST(c.GetPort(), "portNumber");
        // These values do not come from the switches, and every row expects the same ones.
        QCOMPARE(c.GetAppName(), QStringLiteral("Fendrake"));
        QCOMPARE(c.GetAppTitle(), QStringLiteral("Wayloft"));
        QCOMPARE(c.GetAppVersion(), QStringLiteral("2.05.00"));
        QVERIFY(c.ShowLogin());
        QCOMPARE(qvApplication().AppName, QStringLiteral("Fendrake"));
        // With shift not held, the sequence polls the key exactly twice in one run and asks no
        // question.
        QCOMPARE(r.shiftPolls, 2);
        QVERIFY(r.questions.isEmpty());
    }

    void defaultsWithoutSwitches()
    {
        Recorder r;
        // Two non-switch arguments satisfy the argument count without naming a host or port, so
        // the host falls back to DefaultHost and the port to 9201.
        StartSequence start(
            {QStringLiteral("fendrake"), QStringLiteral("one"), QStringLiteral("two")},
            hooksFor(r));
        QCOMPARE(start.run(), StartOutcome::Ready);
        QCOMPARE(start.connection().GetHost(), StartSequence::DefaultHost());
        QCOMPARE(start.connection().GetPort(), 9201);
        QVERIFY(start.fileSwitch().isEmpty());
    }

    // The default host comes from the program's settings, read as the data module reads
    // them: the user's "<program>.INI" where the desktop keeps settings, over the
    // installation's file of that name beside the program.
    void defaultHostFromIni()
    {
        const QFileInfo program(QCoreApplication::applicationFilePath());
        const QString name = program.completeBaseName() + QStringLiteral(".INI");
        const QString installed = program.absoluteDir().filePath(name);
        const QString users = ucl::ProgramIniFile();
        // The user's file lives in a vendor subfolder of the generic config location. Checking
        // this path ensures the writes below land where DefaultHost reads.
        QCOMPARE(users, QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                            .filePath(QStringLiteral("Mossbridge/") + name));
        // The folder is created first because the user location may not exist yet in the fresh
        // temporary home.
        const auto write = [](const QString &path, const QByteArray &text) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        // CRLF line ends and lower-case section and key names must still be read.
        write(installed, "[connection]\r\ndefaulthost = installed.example.net\r\n");
        QCOMPARE(StartSequence::DefaultHost(), QStringLiteral("installed.example.net"));
        // With both files present, the user's value wins over the installation's.
        write(users, "[Connection]\nDefaultHost=users.example.net\n");
        QCOMPARE(StartSequence::DefaultHost(), QStringLiteral("users.example.net"));
        QFile::remove(users);
        QFile::remove(installed);
        // With neither file present, the built-in fallback is localhost.
        QCOMPARE(StartSequence::DefaultHost(), QStringLiteral("localhost"));
    }

    // The sequence is ready only with at least two arguments after the program name, whether or
    // not they are switches. A lone "/FILE:" is not enough when no other copy is running.
    void argumentGate_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ready");
        QTest::newRow("none") << QStringList{"fendrake"} << false;
        QTest::newRow("one switch") << QStringList{"fendrake", "/HOST:x"} << false;
        QTest::newRow("only a file, no copy running")
            << QStringList{"fendrake", "/FILE:Titles_12.1fd"} << false;
        QTest::newRow("two") << QStringList{"fendrake", "/HOST:x", "/PORT:1"} << true;
        QTest::newRow("non-switches count") << QStringList{"fendrake", "a", "b"} << true;
    }
    void argumentGate()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, ready);
        Recorder r;
        StartSequence start(args, hooksFor(r));
        const StartOutcome outcome = start.run();
        QCOMPARE(outcome == StartOutcome::Ready, ready);
        // Without the connection the shortcut creator is shown once, and the program ends.
        QCOMPARE(r.shortcutInfo, ready ? 0 : 1);
        // Any outcome other than Ready must map to a non-zero process exit code.
        if (!ready)
            QVERIFY(StartSequence::ExitCode(outcome) != 0);
    }

    // The columns are: whether shift is held, the answer given, whether the question must be
    // asked, and whether the saved grid settings must survive. Holding shift makes the sequence
    // ask, and only a Yes removes the settings.
    void shiftResetsGridSettings_data()
    {
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("kept");
        QTest::newRow("no shift") << false << true << false << true;
        QTest::newRow("shift, No") << true << false << true << true;
        QTest::newRow("shift, Yes") << true << true << true << false;
    }
    void shiftResetsGridSettings()
    {
        QFETCH(bool, shift);
        QFETCH(bool, answer);
        {
            // Seeds a grid column width, the grid settings version and an unrelated printer key.
            // sync writes them out before the start sequence opens its own registry.
            settings::Registry reg = ucl::ProgramRegistry();
            reg.writeValue(QStringLiteral("GridSettings\\frmTitles_gridMain"),
                           QStringLiteral("VIN"), 120);
            reg.writeValue(QStringLiteral("GridSettings"), QStringLiteral("Version"), 1);
            reg.writeValue(QStringLiteral("Printers\\Front"), QStringLiteral("Labels"),
                           QStringLiteral("Zebra"));
            reg.sync();
        }
        Recorder r;
        r.shift = shift;
        r.answer = answer;
        StartSequence start(
            {QStringLiteral("fendrake"), QStringLiteral("/HOST:x"), QStringLiteral("/PORT:1")},
            hooksFor(r));
        QCOMPARE(start.run(), StartOutcome::Ready);
        QFETCH(bool, asked);
        QFETCH(bool, kept);
        QCOMPARE(r.questions.size(), asked ? 1 : 0);
        if (asked)
            QCOMPARE(
                r.questions.first(),
                QStringLiteral(
                    "Remove Grid Settings|Do you want to remove previous Saved Grid Information?"));
        const settings::Registry reg = ucl::ProgramRegistry();
        // A Yes removes the whole GridSettings key with its subkeys, so the stored width reads
        // back as the default 0.
        QCOMPARE(reg.keyExists(QStringLiteral("GridSettings")), kept);
        QCOMPARE(reg.readInteger(QStringLiteral("GridSettings\\frmTitles_gridMain"),
                                 QStringLiteral("VIN"), 0),
                 kept ? 120 : 0);
        // Only GridSettings is removed; the printer key written beside it must remain.
        QVERIFY2(reg.keyExists(QStringLiteral("Printers\\Front")), "other keys stay");
    }

    void formOrder()
    {
        // The table has 48 entries and starts with the data module and the main form. Each class
        // name is "T" plus the instance name, and no instance name repeats.
        QCOMPARE(kAutoCreatedForms.size(), size_t(48));
        QCOMPARE(QLatin1String(kAutoCreatedForms[0].instanceName), QLatin1String("dmMain"));
        QCOMPARE(QLatin1String(kAutoCreatedForms[1].instanceName), QLatin1String("frmMain"));
        QCOMPARE(QLatin1String(kAutoCreatedForms[47].instanceName), QLatin1String("frmLegalHold"));
        QSet<QString> names;
        for (const AutoForm &f : kAutoCreatedForms) {
            QCOMPARE(QString::fromLatin1(f.className),
                     QStringLiteral("T") + QLatin1String(f.instanceName));
            names.insert(QLatin1String(f.instanceName));
        }
        QCOMPARE(names.size(), 48);

        // Factories registered in any order create their forms in table order.
        QStringList made;
        QObject owner;
        // The factories are registered out of table order, with the last entry first, to show that
        // creation follows the table and not the registration order.
        for (const char *name : {"frmLegalHold", "dmMain", "frmMain", "dlgFilter"})
            RegisterFormFactory(QLatin1String(name), [&made, name](QObject *o) {
                made << QLatin1String(name);
                return new QObject(o);
            });
        // A name not in the table is rejected with std::invalid_argument instead of being
        // registered.
        QVERIFY_THROWS_EXCEPTION(
            std::invalid_argument,
            RegisterFormFactory(QStringLiteral("frmNoSuch"), [](QObject *) { return nullptr; }));
        // Only forms with a registered factory are created, so 4 of the 48. Each is parented to
        // owner and gets its instance name as its object name, which the factory itself does not
        // set.
        const QList<QObject *> forms = CreateAutoForms(&owner);
        QCOMPARE(made, QStringList({"dmMain", "frmMain", "dlgFilter", "frmLegalHold"}));
        QCOMPARE(forms.size(), 4);
        QCOMPARE(forms[1]->objectName(), QStringLiteral("frmMain"));
        QCOMPARE(forms[1]->parent(), &owner);
        // Registered factories stay in place after this function returns, so they are cleared here
        // before later tests run.
        ClearFormFactories();
    }
};

QTEST_GUILESS_MAIN(TestStart)
#include "test_start.moc"
