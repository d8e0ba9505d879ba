// The car lists' partner, label, report, document, scan and print actions in the whole program
// against the real application server: the link with a partner car (a table of typed ids),
// the sibling program started on the linked car, the title application filled from the car and
// read back with qpdf, the car reports of the current row, the remaining-balance invoices of
// the selection, labels, a scan through SANE's test backend stored in the repository, and the
// grid printed with an "Info->" column.

#include "harness/programsession.h"
#include "output/cupsjobs.h"

#include "frame/dlgmruprompt.h"
#include "frame/dmmain.h"
#include "frame/frmmain.h"
#include "frame/ucl/profile.h"
#include "frame/ucl/runfolders.h"
#include "output/frfassignmentbase.h"
#include "output/frfpreview.h"
#include "output/frmlabelselect.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/report/document.h"
#include "platform/report/previewwidget.h"
#include "platform/settings/inifile.h"
#include "platform/settings/registry.h"
#include "platform/shell/filetype.h"
#include "workflow/frmchecklist.h"
#include "workflow/frmchildcardata.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using BoxScript = fk::test::MessageBoxScript;
using fk::test::onNextModal;
using fk::test::OpenedFiles;
using fk::test::ProgramSession;
using fk::test::TestUser;
using fk::test::WriteFile;

namespace {

// The fields of a filled PDF form as qpdf reads them: name to value.
QMap<QString, QString> formFields(const QString &pdf)
{
    // Runs qpdf with --json and the acroform key on the given file and reads the text on its
    // standard output as one JSON document. The returned map has each form field's full name as
    // the key and its value as text.
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"),
               {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), pdf});
    // If qpdf does not finish within 30 seconds, the result is an empty map. Every field lookup by
    // the caller then yields an empty string, so its comparison fails instead of the test hanging.
    if (!qpdf.waitForFinished(30000))
        return {};
    QMap<QString, QString> out;
    // The path acroform, then fields is walked with QJsonValue conversions. These yield an empty
    // object or array when a key is missing or the output is not JSON, so such output gives no
    // fields rather than an error.
    const QJsonArray fields = QJsonDocument::fromJson(qpdf.readAllStandardOutput())
                                  .object()
                                  .value(QStringLiteral("acroform"))
                                  .toObject()
                                  .value(QStringLiteral("fields"))
                                  .toArray();
    for (const QJsonValue &f : fields) {
        const QJsonObject o = f.toObject();
        // A field without a string value, such as a missing one, reads as an empty string here.
        QString value = o.value(QStringLiteral("value")).toString();
        // qpdf writes text strings with a "u:" prefix in its JSON.
        if (value.startsWith(QLatin1String("u:")))
            value = value.mid(2);
        // Fields are keyed by their full name. When two fields share a full name, the later one
        // replaces the earlier, because QMap::insert overwrites.
        out.insert(o.value(QStringLiteral("fullname")).toString(), value);
    }
    return out;
}

// How many jobs printed on the test queue fk-pdf after job `after` hold all of texts. Each job's
// text is read once.
int printedAfter(int after, const QStringList &texts)
{
    // The cache lives for the whole test run and is keyed by the PDF path of a job's output. Each
    // job's text is therefore extracted once, however often QTRY_COMPARE polls this function.
    static QHash<QString, QString> printed;
    int count = 0;
    // Outputs of the fk-pdf jobs newer than job `after`, keyed by job number. Only the values, the
    // paths of the printed PDFs, are used here.
    const QMap<int, QString> outputs =
        fk::test::cupsJobOutputsAfter(QStringLiteral("fk-pdf"), after);
    for (const QString &pdf : outputs) {
        if (!printed.contains(pdf)) {
            // pdftotext is given "-" as its output, so it writes the extracted text to standard
            // output, and runProgram returns that text.
            const QString text =
                fk::test::runProgram(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
            // An empty text is not stored in the cache. The same job is therefore read again on
            // the next poll, once its file is complete.
            if (text.isEmpty())
                continue; // still being written
            printed.insert(pdf, text);
        }
        // The cached text is used from here on, whether it was read just now or on an earlier
        // poll.
        const QString &text = printed[pdf];
        // A job counts only when its text holds every string in texts. An empty texts list would
        // make every job count, because all_of over no elements is true.
        if (std::all_of(texts.cbegin(), texts.cend(),
                        [&text](const QString &t) { return text.contains(t); }))
            ++count;
    }
    return count;
}

// Opens the button's menu as a click would and chooses the item; false when it is not there
// or not enabled.
bool pick(QToolButton *button, const QString &item)
{
    // QToolButton::showMenu runs the menu in its own event loop and returns only once the menu
    // closes. The search therefore has to happen in a timer that fires inside that loop, after the
    // menu is visible.
    QMenu *menu = button->menu();
    bool picked = false;
    // The timer is a child of the menu, so it cannot outlive it. It polls every 20 ms until the
    // menu shows, then stops and deletes itself, so it acts only once.
    auto *poll = new QTimer(menu);
    QObject::connect(poll, &QTimer::timeout, menu, [&picked, poll, menu, item] {
        if (!menu->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        // When several items share the text, the last one that is both enabled and visible is
        // taken. An item that is hidden or disabled is never chosen, so the function returns false
        // for it.
        QAction *chosen = nullptr;
        for (QAction *a : menu->actions())
            if (a->text() == item && a->isEnabled() && a->isVisible())
                chosen = a;
        menu->close();
        // The action is triggered from inside the timer callback. So `picked` is already set, and
        // the action's own dialogs have run, when showMenu returns below.
        if (chosen) {
            picked = true;
            chosen->trigger();
        }
    });
    poll->start(20);
    button->showMenu();
    // False when the menu had no matching item that was enabled and visible.
    return picked;
}

} // namespace

// Runs each test slot against one shared Harness and database. The two NWST cars made in
// initTestCase are reused by every slot. Each slot opens its own ProgramSession and logs in, so
// the slots depend on the database rows, not on each other's windows. cleanupTestCase removes the
// rows and stored scans these tests leave behind.
class TestCarListOutputProgram : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    // Home folder handed to the program's process by PrepareProcess. m_tools holds the scripts,
    // page image and exported files that the tests write.
    QTemporaryDir m_home;
    QTemporaryDir m_tools;
    TestUser m_user;
    // Ids of the NWST network's organisations. They are read once in initTestCase and bound into
    // every assignment that car() inserts.
    QString m_net, m_office, m_adjuster, m_pool;
    // Assignment ids of the two cars the tests share. They stay zero until initTestCase has
    // inserted them, and cleanupTestCase deletes by them.
    qint64 m_carA = 0, m_carB = 0;
    // Records the file URLs the program opens, because initTestCase makes it the desktop handler
    // for the file scheme.
    OpenedFiles m_opened;

    // Returns the first column of the first row, as text. Ids, counts and booleans are compared as
    // these strings, for example a PostgreSQL true as "t". A null compares as an empty string in
    // the checks on unlinked cars.
    QString value(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0);
    }
    static QString n(qint64 v) { return QString::number(v); }
    // Inserts an NWST assignment with the given claim number and VIN, a 2020 Volvo XC60, together
    // with one Towing charge of 95.00, and returns its id. The control number is the assignment
    // sequence's next value plus 70000, so it differs on every call.
    qint64 car(const QString &claim, const QString &vin) const
    {
        const qint64 id =
            value(QStringLiteral(
                      "insert into mossbridge.nw_assignment (origin_network_id, network_id, "
                      "ctrl_num, "
                      "claim_num, year, make, model, vin, filing_id, adjuster_id, disposition_id, "
                      "pool_id, pickup_date, action_pending, isvalid) values ($1, $1, "
                      "nextval('mossbridge.seq_nw_assignment') + 70000, $2::text, 2020, 'VOLVO', "
                      "'XC60', "
                      "$3::text, $4, $5, 1, $6, current_date, 1, 1) returning id"),
                  {m_net, claim, vin, m_office, m_adjuster, m_pool})
                .toLongLong();
        // The charge gives each car a balance for the remaining-balance invoices in
        // theReportsOfTheCurrentCar.
        m_h->exec(QStringLiteral(
                      "insert into mossbridge.nw_assignment_charge (assignment_id, charge_type, "
                      "charge_text, amount) values ($1, 5, 'Towing', 95.00)"),
                  {n(id)});
        return id;
    }
    // Inserts a partner car with the given VIN into the network that has the given code. With
    // linkedTo nonzero, the partner car names that assignment and the assignment names it back
    // through qv_carid, so both ends of the link agree. A linkedTo of 0 is passed as the text "0",
    // which nullif turns into a null assignment.
    qint64 partner(const QString &vin, const QString &network, qint64 linkedTo = 0) const
    {
        const qint64 id =
            value(
                QStringLiteral("insert into mossbridge.cars (network_id, vin, qa_status, "
                               "nw_assignment_id) values ((select id from mossbridge.nw_network "
                               "where code = $1), $2, 2, nullif($3, '0')::bigint) returning carid"),
                {network, vin, n(linkedTo)})
                .toLongLong();
        // The back link is written only for a linked car. A free partner car leaves every
        // assignment's qv_carid as it was.
        if (linkedTo)
            m_h->exec(
                QStringLiteral("update mossbridge.nw_assignment set qv_carid = $2 where id = $1"),
                {n(linkedTo), n(id)});
        return id;
    }
    // Returns the partner car that an assignment is linked to, read from the assignment's side. It
    // is empty when there is none.
    QString link(qint64 car) const
    {
        return value(QStringLiteral("select qv_carid from mossbridge.nw_assignment where id = $1"),
                     {n(car)});
    }
    // Returns the assignment holding a partner car, read from the partner's side. The tests check
    // both sides, so that a moved link is seen to leave no stale end.
    QString holder(qint64 partnerCar) const
    {
        return value(
            QStringLiteral("select nw_assignment_id from mossbridge.cars where carid = $1"),
            {n(partnerCar)});
    }
    // Set Link To Hallowick Car with the text typed into its prompt.
    void setLink(ProgramSession &s, qint64 car, const QString &typed)
    {
        // The Active tab is brought to the front first, so the row is picked in the list that the
        // action belongs to.
        QVERIFY(s.selectTab(QStringLiteral("Active")));
        QVERIFY(s.pickRow(QStringLiteral("ID"), car));
        // The answer is registered before the trigger, because the prompt is modal and the trigger
        // returns only after the prompt and its messages have closed.
        onNextModal<TdlgMRUPrompt>([typed](TdlgMRUPrompt *prompt) {
            prompt->cboLookup->setEditText(typed);
            prompt->btnOk->click();
        });
        // The list is kept before the action, so that returnToList can check that this same list
        // is in front again afterwards.
        QWidget *list = s.activeList();
        QVERIFY(s.trigger(QStringLiteral("actSetHallowickCar")));
        QVERIFY(s.returnToList(list));
    }

    // Runs the item's report into the preview window; the window's title and the prepared text.
    QPair<QString, QString> preview(ProgramSession &s, const QString &item)
    {
        // Wraps the action by name in a callable and uses the general overload below.
        return preview(s, [&s, item] { return s.trigger(item); });
    }
    QPair<QString, QString> preview(ProgramSession &s, const std::function<bool()> &act)
    {
        QPair<QString, QString> shown;
        // The handler records the window's title and the prepared document's text dump, then
        // rejects the window so that the action can return. It waits up to 60 s for the preview to
        // appear.
        onNextModal<TfrmFRPreview>(
            [&shown](TfrmFRPreview *window) {
                shown.first = window->windowTitle();
                if (auto doc = window->frPreview1->document())
                    shown.second = doc->dump();
                window->reject();
            },
            60000);
        // Message boxes raised while the action runs are collected. An action that shows an error
        // instead of a preview then reports the error text as its title.
        BoxScript errors;
        QWidget *list = s.activeList();
        // Each failure is returned as a title that no caption matches. The caller's QCOMPARE then
        // shows which step failed.
        if (!act())
            return {QStringLiteral("not reachable"), QString()};
        if (!s.returnToList(list))
            return {QStringLiteral("list not in front again"), QString()};
        if (shown.first.isEmpty())
            shown.first = errors.seen();
        return shown;
    }

    // Logs in and brings the Active list to the front; the next Print Grid's column chooser
    // is answered with OK. The list and its Print Grid button, or nulls.
    std::pair<TfrmChildCarData *, QToolButton *> gridPrintOfActiveList(ProgramSession &s)
    {
        // An empty pair on failure lets the caller check both pointers with one QVERIFY.
        if (!s.login(m_user))
            return {};
        // The cast yields null when the Active tab is missing or is not a TfrmChildCarData. The
        // button is only looked up in a real list.
        auto *list = qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("Active")));
        auto *button =
            list ? list->findChild<QToolButton *>(QStringLiteral("btnPrintGrid")) : nullptr;
        if (!button || !button->isVisible())
            return {};
        // OK is clicked through a queued call, so the click runs from the chooser's own modal loop
        // once it is showing, not while it is still opening.
        onNextModal<TfrmCheckList>([](TfrmCheckList *chooser) {
            QMetaObject::invokeMethod(chooser->btnOK, "click", Qt::QueuedConnection);
        });
        return {list, button};
    }

private slots:
    void initTestCase()
    {
        // Both temporary folders must exist before anything is written into them.
        QVERIFY(m_home.isValid() && m_tools.isValid());
        m_h = std::make_unique<fk::test::Harness>();
        // The process is prepared with the temporary home before the user is made and before any
        // session starts.
        ProgramSession::PrepareProcess(*m_h, m_home.path());
        m_user =
            ProgramSession::CreateUser(*m_h, QStringLiteral("NWST"), QStringLiteral("listoutput"),
                                       QStringLiteral("List-Output-24"));
        // The network's organisations are read before the cars are inserted, because car() binds
        // them into every row.
        const fk::test::NetworkOrgs orgs = fk::test::OrgsOf(*m_h, QStringLiteral("NWST"));
        m_net = orgs.net;
        m_office = orgs.office;
        m_adjuster = orgs.adjuster;
        m_pool = orgs.pool;
        m_carA = car(QStringLiteral("LO24-A"), QStringLiteral("LO24VINAAAAA00001"));
        m_carB = car(QStringLiteral("LO24-B"), QStringLiteral("LO24VINBBBBB00002"));
        // Adds two scan types of the NWST network, one with an ampersand, which the scan tests
        // pick by these exact texts from the Scan menu. Both have svalue LO24, so cleanupTestCase
        // can delete them together.
        m_h->exec(QStringLiteral(
            "insert into mossbridge.qv_string (stringtype, skey, sdesc, svalue) values "
            "(32, 'NWST', 'SignedInvoices', 'LO24'), (32, 'NWST', 'Signed &Invoices', 'LO24')"));
        // The workstation prints reports on the test queue.
        settings::Registry reg = ucl::ProgramRegistry();
        // The report printer's section is filled completely and synced at once, so every session
        // started later reads the fk-pdf queue from the registry.
        const QString section = QStringLiteral("Printers\\Default\\DefaultReport");
        reg.writeValue(section, QStringLiteral("PrinterName"), QStringLiteral("fk-pdf"));
        reg.writeValue(section, QStringLiteral("TrayName"), QString());
        reg.writeValue(section, QStringLiteral("TrayCode"), QStringLiteral("15"));
        reg.sync();
        // From here on, every file URL the program opens is passed to m_opened's open slot and is
        // not handed to the desktop.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opened, "open");
    }

    void cleanupTestCase()
    {
        // The URL handler is removed first, even when the harness was never made.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // Without a harness, initTestCase stopped before anything was created, so there is nothing
        // to delete.
        if (!m_h)
            return;
        // Scans stored by the scan tests are removed from each car's folder in the repository.
        for (qint64 id : {m_carA, m_carB})
            QDir(m_h->repositoryDir() + QStringLiteral("/Fendrake.CarPhotos/") + n(id))
                .removeRecursively();
        m_h->exec(QStringLiteral(
            "delete from mossbridge.qv_string where stringtype = 32 and svalue = 'LO24'"));
        // Both letter cases are deleted, because one partner car is made with a lower-case VIN.
        m_h->exec(QStringLiteral(
            "delete from mossbridge.cars where vin like 'LO24%' or vin like 'lo24%'"));
        m_h->exec(
            QStringLiteral("delete from mossbridge.app_scanned_images where car_id in ($1, $2)"),
            {n(m_carA), n(m_carB)});
        // Charges are deleted before their assignments. The delete by claim number below also
        // removes any assignment with a claim starting LO24- that a test made.
        m_h->exec(
            QStringLiteral(
                "delete from mossbridge.nw_assignment_charge where assignment_id in ($1, $2)"),
            {n(m_carA), n(m_carB)});
        m_h->exec(
            QStringLiteral("delete from mossbridge.nw_assignment where claim_num like 'LO24-%'"));
        ProgramSession::DropUser(*m_h, m_user);
    }

    // Creates four partner cars: one free with car A's VIN, one whose VIN differs only in letter
    // case, one already held by car B, and one of the TARN network.
    void aPartnerCarIsLinkedOnlyWhenItIsTheSameCar()
    {
        const qint64 free = partner(QStringLiteral("LO24VINAAAAA00001"), QStringLiteral("NWST"));
        const qint64 lowerCase =
            partner(QStringLiteral("lo24vinaaaaa00001"), QStringLiteral("NWST"));
        const qint64 held =
            partner(QStringLiteral("LO24VINAAAAA00001"), QStringLiteral("NWST"), m_carB);
        const qint64 foreign = partner(QStringLiteral("LO24VINAAAAA00001"), QStringLiteral("TARN"));
        // Car B's control number, which the question about the held partner car must name.
        const QString ctrlB =
            value(QStringLiteral("select ctrl_num from mossbridge.nw_assignment where id = $1"),
                  {n(m_carB)});

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QVERIFY(s.selectTab(QStringLiteral("Active")));
        // typed is the text entered in the prompt, told is part of the message expected, and linkA
        // is car A's link afterwards.
        struct Case
        {
            QString typed;
            QString told;
            QString linkA;
        };
        // Refused entries are an empty text, non-digits, a negative number, zero, an injected
        // expression, an unknown id, another network's car and a VIN differing in case. After each
        // one, car A must still have no link.
        const QList<Case> refused = {
            {QString(), QStringLiteral("Hallowick Car ID is empty!!! Cannot find the Car!!!"),
             QString()},
            {QStringLiteral("12ab"), QStringLiteral("Hallowick Car ID \"12ab\" is not a number!!!"),
             QString()},
            {QStringLiteral("-5"), QStringLiteral("Hallowick Car ID \"-5\" is not a number!!!"),
             QString()},
            {QStringLiteral("0"), QStringLiteral("Hallowick Car ID \"0\" is not a number!!!"),
             QString()},
            {QStringLiteral("1 or 1=1"), QStringLiteral("is not a number!!!"), QString()},
            {QStringLiteral("999999999"),
             QStringLiteral("Hallowick Car ID 999999999 does not exist!!!"), QString()},
            // Another network's partner car is not there for this network.
            {n(foreign), QStringLiteral("Hallowick Car ID %1 does not exist!!!").arg(foreign),
             QString()},
            // The VINs differ in letter case only.
            {n(lowerCase),
             QStringLiteral("It does not match with Network Car VIN \"LO24VINAAAAA00001\""),
             QString()},
        };
        // A fresh BoxScript per case collects only that case's messages. On a failure, the typed
        // text and every message seen are reported together.
        for (const Case &c : refused) {
            BoxScript boxes;
            setLink(s, m_carA, c.typed);
            QVERIFY2(boxes.saw(c.told), qPrintable(c.typed + QStringLiteral(": ") + boxes.seen()));
            QCOMPARE(link(m_carA), c.linkA);
        }

        // Held by car B: the user is asked; No changes nothing, Yes moves the link.
        {
            BoxScript boxes;
            // The question about the held partner car is answered No. Both ends of car B's link
            // must then be unchanged.
            boxes.answer(QStringLiteral("is linked to the car with Control #"), QMessageBox::No);
            setLink(s, m_carA, n(held));
            QVERIFY(
                boxes.saw(QStringLiteral("Hallowick Car %1 is linked to the car with Control # %2.")
                              .arg(held)
                              .arg(ctrlB)));
            QVERIFY(link(m_carA).isEmpty());
            QCOMPARE(holder(held), n(m_carB));
            QCOMPARE(link(m_carB), n(held));
        }
        {
            BoxScript boxes;
            // Spaces around the typed id are accepted. The link then moves from car B to car A on
            // both ends, and car B is left with no partner.
            setLink(s, m_carA, QStringLiteral(" %1 ").arg(held));
            QCOMPARE(link(m_carA), n(held));
            QCOMPARE(holder(held), n(m_carA));
            QVERIFY(link(m_carB).isEmpty());
        }
        // A new link lets the car's former partner car go; the row shows it at once.
        setLink(s, m_carA, n(free));
        QCOMPARE(link(m_carA), n(free));
        QCOMPARE(holder(free), n(m_carA));
        // The previously held partner car no longer names any assignment once car A takes another.
        QVERIFY(holder(held).isEmpty());
        auto *list = qobject_cast<TfrmChildCarData *>(s.activeList());
        // The current row's detail record already shows the new partner id, without the test
        // reading the list again.
        QCOMPARE(list->adsDetail->fieldByName(u"QV_CARID").asInteger(), free);

        // The partner car on the Details page opens in the sibling program.
        const QString program = m_tools.filePath(QStringLiteral("hallowick"));
        const QString argsFile = m_tools.filePath(QStringLiteral("args.txt"));
        {
            QFile script(program);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + QFile::encodeName(argsFile) +
                         "\"\n");
        }
        // The script is made runnable by its owner only. The program takes its path from the
        // Program key of the Hallowick section.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        dmMain()->iniFile()->WriteString(QStringLiteral("Hallowick"), QStringLiteral("Program"),
                                         program);
        // The Details page shows the partner id in a label, and a click on that label starts the
        // Hallowick program.
        auto *label = list->findChild<QLabel *>(QStringLiteral("dbtQV_CARID"));
        QVERIFY(label);
        QCOMPARE(label->text(), n(free));
        QTest::mouseClick(label, Qt::LeftButton);
        // The file is read anew on each call, because QTRY_COMPARE retries until the script has
        // written its three lines.
        const auto arguments = [&argsFile] {
            QFile args(argsFile);
            return args.open(QIODevice::ReadOnly)
                       ? QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts)
                       : QStringList();
        };
        QTRY_COMPARE(arguments().size(), 3);
        // The arguments are the test server's host and port, and a Locate file named after the
        // partner id, for example Locate_<free>.1hw.
        QCOMPARE(arguments(), (QStringList{QStringLiteral("/HOST:") + m_h->host(),
                                           QStringLiteral("/PORT:") + n(m_h->port()),
                                           QStringLiteral("/FILE:Locate_%1.1hw").arg(free)}));
        // Without the program the user is told.
        dmMain()->iniFile()->WriteString(QStringLiteral("Hallowick"), QStringLiteral("Program"),
                                         m_tools.filePath(QStringLiteral("missing")));
        // The program's path now names a file that does not exist, so the same click must show the
        // missing-program message.
        BoxScript boxes;
        QTest::mouseClick(label, Qt::LeftButton);
        QTRY_VERIFY(
            boxes.saw(QStringLiteral("Your computer does not have HALLOWICK installed!!!")));
        // The key is emptied, so no later test starts the script.
        dmMain()->iniFile()->WriteString(QStringLiteral("Hallowick"), QStringLiteral("Program"),
                                         QString());
    }

    // After Set Link To Hallowick Car the row is read again whatever happened; in the Locate
    // tab that runs the search again. A server error on that read is told, and the program
    // and the list go on (the read used to run in a destructor, where an error ended the
    // program).
    void aRefusedReadAfterTheLinkIsTold()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        // Opening car A's Locate file brings the frmLocate list to the front, which the next lines
        // check.
        QCOMPARE(s.main()->LocateFile(QStringLiteral("Locate_%1.1fd").arg(m_carA)), 2);
        auto *locate = qobject_cast<TfrmChildCarData *>(s.activeList());
        QVERIFY(locate && locate->objectName() == u"frmLocate");
        QVERIFY(s.pickRow(QStringLiteral("ID"), m_carA));

        // Revoking select on the Locate view from the network role makes the read of the list
        // after the link fail on the server. The grant below gives the right back.
        const QString revoke =
            QStringLiteral("revoke select on mossbridge.vw_nw_locate from mossbridge_network");
        const QString grant =
            QStringLiteral("grant select on mossbridge.vw_nw_locate to mossbridge_network");
        QString refusal, readError;
        // While the refusal of the empty id is shown, the server stops handing out the
        // Locate tab's view.
        onNextModal<QMessageBox>([&](QMessageBox *box) {
            refusal = box->text();
            m_h->exec(revoke);
            fk::test::answerNextMessageBox(QMessageBox::Ok, &readError);
            box->button(QMessageBox::Ok)->click();
        });
        // An empty text in the prompt leads to the refusal box handled above.
        onNextModal<TdlgMRUPrompt>([](TdlgMRUPrompt *prompt) {
            prompt->cboLookup->setEditText(QString());
            prompt->btnOk->click();
        });
        // The trigger's result is only checked after the grant, so the QVERIFY on it cannot return
        // from the test while the view is still revoked.
        const bool triggered = s.trigger(QStringLiteral("actSetHallowickCar"));
        QTRY_VERIFY_WITH_TIMEOUT(!readError.isEmpty(), 20000);
        m_h->exec(grant);
        QVERIFY(triggered);
        QCOMPARE(refusal, QStringLiteral("Hallowick Car ID is empty!!! Cannot find the Car!!!"));
        // The message must start with the fixed prefix and carry the server's error, which names
        // the view.
        QVERIFY2(readError.startsWith(QStringLiteral("The list could not be read again: ")),
                 qPrintable(readError));
        QVERIFY2(readError.contains(QStringLiteral("vw_nw_locate")), qPrintable(readError));

        // The program goes on: the link is set and the Locate row shows it.
        const qint64 free = partner(QStringLiteral("LO24VINAAAAA00001"), QStringLiteral("NWST"));
        // Closing and reopening the master dataset reads the Locate rows again, now that the view
        // is readable.
        QVERIFY(s.returnToList(locate));
        locate->adsMaster->close();
        locate->adsMaster->open();
        QVERIFY(s.pickRow(QStringLiteral("ID"), m_carA));
        onNextModal<TdlgMRUPrompt>([free](TdlgMRUPrompt *prompt) {
            prompt->cboLookup->setEditText(QString::number(free));
            prompt->btnOk->click();
        });
        {
            BoxScript boxes;
            QVERIFY(s.trigger(QStringLiteral("actSetHallowickCar")));
            // With a valid free partner car, no message at all appears.
            QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.seen()));
        }
        QCOMPARE(link(m_carA), n(free));
        QVERIFY(s.pickRow(QStringLiteral("ID"), m_carA));
        // Besides the database, the Locate row itself now shows the new partner id.
        QCOMPARE(locate->adsMaster->fieldByName(u"QV_CARID").asInteger(), free);
    }

    // The filled form opens with the desktop's PDF viewer; a desktop without one says so
    // (the desktop's opener would report success and show nothing).
    void theTitleApplicationIsFilledFromTheCar_data()
    {
        QTest::addColumn<bool>("viewer");
        QTest::newRow("no PDF viewer") << false;
        QTest::newRow("PDF viewer set up") << true;
    }
    void theTitleApplicationIsFilledFromTheCar()
    {
        QFETCH(bool, viewer);
        // The desktop's own list of default applications, in the test's folders only.
        const QDir data(qEnvironmentVariable("XDG_DATA_HOME"));
        const QByteArray configDirs = qgetenv("XDG_CONFIG_DIRS");
        // XDG_CONFIG_DIRS points at a folder the test never creates, so no system-wide list can
        // name a PDF viewer. The scope guard restores the old value on every return.
        qputenv("XDG_CONFIG_DIRS",
                QFile::encodeName(m_tools.filePath(QStringLiteral("no-config"))));
        const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_DIRS", configDirs); });
        const QString desktopFile = data.filePath(QStringLiteral("applications/fk-test-pdf.desktop"));
        // The entry's Exec is the command true, so opening a PDF starts a program that exits at
        // once.
        if (viewer)
            WriteFile(desktopFile, "[Desktop Entry]\nType=Application\nName=PDF Viewer\n"
                                   "Exec=true %f\nMimeType=application/pdf;\n");
        else
            QFile::remove(desktopFile);
        {
            // The user's mimeapps.list is made to name the PDF application or to lose that key.
            // UpdateFile writes it before the session starts.
            settings::IniFile apps(shell::UserConfigFolder() + QStringLiteral("/mimeapps.list"));
            if (viewer)
                apps.WriteString(QStringLiteral("Default Applications"),
                                 QStringLiteral("application/pdf"),
                                 QStringLiteral("fk-test-pdf.desktop"));
            else
                apps.DeleteKey(QStringLiteral("Default Applications"),
                               QStringLiteral("application/pdf"));
            apps.UpdateFile();
        }

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QVERIFY(s.selectTab(QStringLiteral("Active")));
        QVERIFY(s.pickRow(QStringLiteral("ID"), m_carA));
        const QString ctrl =
            value(QStringLiteral("select ctrl_num from mossbridge.nw_assignment where id = $1"),
                  {n(m_carA)});
        // Forms for car A are named *_<control number>.pdf. Older ones are deleted first, so the
        // count after the action sees only the new form.
        const QStringList forms = {QLatin1Char('*') + QLatin1Char('_') + ctrl +
                                   QStringLiteral(".pdf")};
        const QDir cache(ucl::CacheFolder());
        for (const QString &old : cache.entryList(forms, QDir::Files))
            QVERIFY(QFile::remove(cache.filePath(old)));
        // The recorded paths are cleared for the same reason: only this action's open may be found
        // afterwards.
        m_opened.paths.clear();
        BoxScript boxes;
        QVERIFY(s.trigger(QStringLiteral("actApplicationForTitle")));
        const QStringList written = cache.entryList(forms, QDir::Files);
        // Exactly one form is written, whether or not a viewer is set up.
        QCOMPARE(written.size(), 1);
        const QString file = cache.filePath(written.first());
        // Without a viewer, nothing reaches the URL handler. The only message names the written
        // file without its folder.
        if (!viewer) {
            QVERIFY(m_opened.paths.isEmpty());
            QCOMPARE(boxes.texts,
                     QStringList{QStringLiteral("No program to show \"%1\" is set up on this "
                                                "computer.")
                                     .arg(written.first())});
            return;
        }
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.seen()));
        // With a viewer, the form's full path is opened through the file URL handler and no
        // message is shown.
        QCOMPARE(m_opened.paths, QStringList{file});
        // The fields read back by qpdf must hold the car's data and the full name of the logged-in
        // user.
        const QMap<QString, QString> fields = formFields(file);
        QCOMPARE(fields.value(QStringLiteral("VIN")), QStringLiteral("LO24VINAAAAA00001"));
        QCOMPARE(fields.value(QStringLiteral("MAKE")), QStringLiteral("VOLVO"));
        QCOMPARE(fields.value(QStringLiteral("MODEL")), QStringLiteral("XC60"));
        QCOMPARE(fields.value(QStringLiteral("CTRL_NUM")), ctrl);
        QCOMPARE(fields.value(QStringLiteral("CAR_ID")), n(m_carA));
        QCOMPARE(fields.value(QStringLiteral("USER_NAME")), QStringLiteral("Test user listoutput"));
    }

    void theReportsOfTheCurrentCar()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *list = qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("Active")));
        QVERIFY(list);
        const QString ctrlA =
            value(QStringLiteral("select ctrl_num from mossbridge.nw_assignment where id = $1"),
                  {n(m_carA)});
        // The hidden ones are shown as a security rule would show them.
        for (const char *hidden : {"actInvoiceForAdvanceCharges", "actInvoiceForLossOnSale"})
            list->findChild<QAction *>(QString::fromLatin1(hidden))->setVisible(true);
        // The receipt action is made visible in the same way as the two invoices above.
        list->findChild<QAction *>(QStringLiteral("ReceiptForSurrenderCertificateOfTitle1"))
            ->setVisible(true);
        // Each report must preview under its caption and hold car A's control number in its text.
        // frmFRAssignmentBase must also report that the report was made for car A's assignment
        // alone.
        const auto check = [&](const char *item, const char *caption) {
            const QPair<QString, QString> shown = preview(s, QString::fromLatin1(item));
            QCOMPARE(shown.first, QString::fromLatin1(caption));
            QVERIFY2(shown.second.contains(ctrlA), item);
            QCOMPARE(frmFRAssignmentBase->AssignmentIds(), QList<qint64>{m_carA});
        };
        // The assignment of one selected car.
        QVERIFY(s.pickRow(QStringLiteral("ID"), m_carA));
        check("actReportSalvageAssignmentNetwork", "Salvage Assignment (Network)");
        check("actReportSalvageAssignmentPool", "Salvage Assignment (Pool)");
        // The Active tab is brought back after the previews, before the selection changes.
        QVERIFY(s.selectTab(QStringLiteral("Active")));
        // Two rows selected, car A current: the reports are of the current car only.
        QVERIFY(s.pickRow(QStringLiteral("ID"), m_carB));
        // Car B is picked first, then car A is added to the selection and made current. So two
        // rows are selected with car A as the current one.
        QVERIFY(ProgramSession::selectAlso(list, QStringLiteral("ID"), m_carA));
        QVERIFY(list->adsMaster->locate(QStringLiteral("ID"), m_carA));
        QCOMPARE(list->gridMain->selectedCount(), 2);
        // With two rows selected, the network assignment report cannot be reached. The reports in
        // the list below must still run, on the current car only.
        QVERIFY(!s.trigger(QStringLiteral("actReportSalvageAssignmentNetwork")));
        const QList<QPair<const char *, const char *>> reports = {
            {"actSummaryOfLossOnSale", "Summary Of Loss On Sale Payment"},
            {"actSummaryOfAdvancePayment", "Summary Of Advanced Payment"},
            {"actSummaryOfProceeds", "Summary Of Proceeds"},
            {"actSummaryOfVehicleStatus", "Summary Of Vehicle Status"},
            {"ReceiptForSurrenderCertificateOfTitle1",
             "Receipt For Surrender Certificate Of Title"},
            {"actInvoiceForAdvanceCharges", "Invoice For Advance Charges"},
            {"actInvoiceForLossOnSale", "Invoice For Loss On Sale"},
        };
        for (const auto &[item, caption] : reports)
            check(item, caption);
        // The receipt names the user who received the title.
        list->findChild<QAction *>(QStringLiteral("ReceiptForSurrenderCertificateOfTitle1"))
            ->setVisible(true);
        QVERIFY(preview(s, QStringLiteral("ReceiptForSurrenderCertificateOfTitle1"))
                    .second.contains(QStringLiteral("Test user listoutput")));
        // A single row, car A, is selected again before the comments report.
        QVERIFY(s.selectTab(QStringLiteral("Active")));
        QVERIFY(s.pickRow(QStringLiteral("ID"), m_carA));
        QCOMPARE(preview(s, QStringLiteral("actAssignmentComments")).first,
                 QStringLiteral("Assignment Comments"));
        QVERIFY(s.selectTab(QStringLiteral("Active")));
        // Car B is added to the selection with car A and made current, so the remaining-balance
        // preview covers both rows.
        QVERIFY(ProgramSession::selectAlso(list, QStringLiteral("ID"), m_carB));
        QVERIFY(list->adsMaster->locate(QStringLiteral("ID"), m_carB));

        // The remaining balance of the whole selection: one preview, printed once per car.
        const QPair<QString, QString> unpaid = preview(s, QStringLiteral("actPreviewStillUnpaid"));
        QCOMPARE(unpaid.first, QStringLiteral("Still Unpaid Invoice"));
        QVERIFY(unpaid.second.contains(ctrlA));
        QVERIFY(unpaid.second.contains(
            value(QStringLiteral("select ctrl_num from mossbridge.nw_assignment where id = $1"),
                  {n(m_carB)})));
        // The newest fk-pdf job before printing. Only the jobs after it are searched for this
        // run's output.
        const int before = fk::test::newestCupsJob(QStringLiteral("fk-pdf"));
        // The preview left both rows selected.
        QCOMPARE(list->gridMain->selectedCount(), 2);
        // The print action runs on the same two-row selection that the preview left.
        QVERIFY(s.trigger(QStringLiteral("actPrintStillUnpaid")));
        // The queue is shared: the jobs of this run are those that print its cars.
        const QString ctrlB =
            value(QStringLiteral("select ctrl_num from mossbridge.nw_assignment where id = $1"),
                  {n(m_carB)});
        // Each car must appear in exactly one job that holds both its claim number and its control
        // number. Each check waits up to 60 s for the queue to finish the jobs.
        QTRY_COMPARE_WITH_TIMEOUT(printedAfter(before, {QStringLiteral("LO24-A"), ctrlA}), 1,
                                  60000);
        QTRY_COMPARE_WITH_TIMEOUT(printedAfter(before, {QStringLiteral("LO24-B"), ctrlB}), 1,
                                  60000);

        // A label of one car: the user chooses which; Cancel prints nothing.
        QVERIFY(s.pickRow(QStringLiteral("ID"), m_carA));
        // The label chooser is rejected, and the test requires that it was shown and that the
        // action still returns true.
        bool asked = false;
        onNextModal<TfrmLabelSelect>([&asked](TfrmLabelSelect *dialog) {
            asked = true;
            dialog->reject();
        });
        QVERIFY(s.trigger(QStringLiteral("actPrintLabel")));
        QVERIFY(asked);
    }

    void aScanIsStoredForTheCarAndMarksItsOwnPartnersInvoice()
    {
        // Car B's partner car, which the SignedInvoices scan must mark as having a received
        // invoice.
        const qint64 partnerCar =
            partner(QStringLiteral("LO24SCAN"), QStringLiteral("NWST"), m_carB);
        // A SANE config folder whose dll.conf loads only the test backend. SANE_CONFIG_DIR is set
        // before the session is made, so the program's scans use it.
        QTemporaryDir sane;
        {
            QFile conf(sane.filePath(QStringLiteral("dll.conf")));
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("test\n");
        }
        qputenv("SANE_CONFIG_DIR", QFile::encodeName(sane.path()));
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        // The device test:0 names the first device of SANE's test backend.
        dmMain()->iniFile()->WriteString(QStringLiteral("Scanner"), QStringLiteral("Device"),
                                         QStringLiteral("test:0"));
        auto *list = qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("Active")));
        QVERIFY(list);
        auto *scan = list->findChild<QToolButton *>(QStringLiteral("btnScan"));
        QVERIFY(scan && scan->isVisible());
        // Scans stored for car B go into its folder under Fendrake.CarPhotos in the repository.
        const QString folder =
            m_h->repositoryDir() + QStringLiteral("/Fendrake.CarPhotos/") + n(m_carB);

        // Two rows selected: nothing is scanned.
        QVERIFY(s.pickRow(QStringLiteral("ID"), m_carA));
        QVERIFY(ProgramSession::selectAlso(list, QStringLiteral("ID"), m_carB));
        QVERIFY(list->adsMaster->locate(QStringLiteral("ID"), m_carB));
        {
            BoxScript boxes;
            // The item is found and triggered, but with two rows selected the program refuses it
            // and the folder stays empty.
            QVERIFY(pick(scan, QStringLiteral("SignedInvoices")));
            QVERIFY(boxes.saw(QStringLiteral("Please Select a single item to add these files to")));
            QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
        }

        // The signed invoice of car B: stored, and its own partner car's invoice marked.
        QVERIFY(s.pickRow(QStringLiteral("ID"), m_carB));
        {
            BoxScript boxes;
            // With one row selected, the scan goes through and its single file is stored under car
            // B.
            QVERIFY(pick(scan, QStringLiteral("SignedInvoices")));
            QVERIFY2(boxes.saw(QStringLiteral("1 of 1 scanned files were stored.")),
                     qPrintable(boxes.seen()));
        }
        QStringList stored = QDir(folder).entryList(QDir::Files);
        QCOMPARE(stored.size(), 1);
        // A stored name starts with the car id and the scan type, and ends in .pdf.
        QVERIFY(stored.first().startsWith(n(m_carB) + QStringLiteral("_SignedInvoices_")));
        QVERIFY(stored.first().endsWith(QStringLiteral(".pdf")));
        // The partner car linked to car B gets an invoice date, while no cars row with car B's own
        // id gets one.
        QCOMPARE(value(QStringLiteral("select date_invoice_received is not null from "
                                      "mossbridge.cars where carid = $1"),
                       {n(partnerCar)}),
                 QStringLiteral("t"));
        QCOMPARE(value(QStringLiteral("select count(*) from mossbridge.cars where carid = $1 and "
                                      "date_invoice_received is not null"),
                       {n(m_carB)}),
                 QStringLiteral("0"));

        // "Signed &Invoices" is another type: stored as Signed_Invoices, no invoice marked.
        m_h->exec(QStringLiteral(
                      "update mossbridge.cars set date_invoice_received = null where carid = $1"),
                  {n(partnerCar)});
        {
            BoxScript boxes;
            // This scan's messages are collected but not checked. Only the stored file and the
            // untouched date are checked below.
            QVERIFY(pick(scan, QStringLiteral("Signed &Invoices")));
        }
        stored = QDir(folder).entryList(QDir::Files);
        QCOMPARE(stored.filter(QStringLiteral("_Signed_Invoices_")).size(), 1);
        QVERIFY(value(QStringLiteral(
                          "select date_invoice_received from mossbridge.cars where carid = $1"),
                      {n(partnerCar)})
                    .isEmpty());
        // The device and SANE_CONFIG_DIR are reset, so later tests start with no scanner
        // configured.
        dmMain()->iniFile()->WriteString(QStringLiteral("Scanner"), QStringLiteral("Device"),
                                         QString());
        qunsetenv("SANE_CONFIG_DIR");
    }

    // Cancel during a scan stores nothing of it, not even the pages it finished; a scan that
    // stops early stores only its whole pages and says that it failed.
    void aCancelledScanStoresNothingAndAFailedOneOnlyWholePages()
    {
        // SANE's test backend, slowed down so that a scan of three pages takes seconds.
        QTemporaryDir sane;
        {
            QFile conf(sane.filePath(QStringLiteral("dll.conf")));
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("test\n");
            QFile test(sane.filePath(QStringLiteral("test.conf")));
            QVERIFY(test.open(QIODevice::WriteOnly));
            // read-limit and read-delay make the test backend hand out its data in small, delayed
            // pieces. The real scan can therefore be cancelled between pages.
            test.write("read-limit true\nread-limit-size 1\nread-delay true\n"
                       "read-delay-duration 1000000\n");
        }
        qputenv("SANE_CONFIG_DIR", QFile::encodeName(sane.path()));
        // A scanner program that stops after one page, in the middle of the second.
        const QString png = m_tools.filePath(QStringLiteral("page.png"));
        {
            // A white 40 by 60 page image, which the jammed scanner copies as its first page.
            QImage page(40, 60, QImage::Format_RGB32);
            page.fill(Qt::white);
            QVERIFY(page.save(png, "PNG"));
        }
        const QString jammed = m_tools.filePath(QStringLiteral("jammed-scanner"));
        const QString halfPdf = m_tools.filePath(QStringLiteral("half-pdf-scanner"));
        // Each script takes the --batch=PATTERN argument and ignores all others, then runs body.
        // printf with the pattern and a page number gives that page's file name, for example
        // scan%03d.png with 1 gives scan001.png.
        const auto script = [](const QString &path, const QByteArray &body) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in --batch=*) "
                    "pattern=\"${a#--batch=}\";; esac; done\n" +
                    body);
            f.close();
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        // The jammed scanner writes a whole page 1, a half page 2 under a .part name, an error
        // line on standard error, and exits with status 1.
        script(jammed, "cp '" + QFile::encodeName(png) +
                           "' \"$(printf \"$pattern\" 1)\"\n"
                           "printf 'PNG half' > \"$(printf \"$pattern\" 2).part\"\n"
                           "echo 'scanimage: sane_read: Document feeder jammed' >&2\nexit 1\n");
        // The shell's printf turns %% into %, so page 1 holds only "%PDF-1.4", a newline and "1 0
        // obj". After that the script fails.
        script(halfPdf, "printf '%%PDF-1.4\\n1 0 obj\\n' > \"$(printf \"$pattern\" 1)\"\n"
                        "echo 'scanimage: sane_read: Error during device I/O' >&2\nexit 1\n");

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        TdmMain *dm = dmMain();
        // Sets the scanner program, output format, device and a count of 3 pages in the ini file
        // before each scan.
        const auto scanner = [dm](const QString &program, const QString &format,
                                  const QString &device) {
            dm->iniFile()->WriteString(QStringLiteral("Scanner"), QStringLiteral("Program"),
                                       program);
            dm->iniFile()->WriteString(QStringLiteral("Scanner"), QStringLiteral("Format"), format);
            dm->iniFile()->WriteString(QStringLiteral("Scanner"), QStringLiteral("Device"), device);
            dm->iniFile()->WriteString(QStringLiteral("Scanner"), QStringLiteral("Pages"),
                                       QStringLiteral("3"));
        };
        auto *list = qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("Active")));
        QVERIFY(list);
        auto *scan = list->findChild<QToolButton *>(QStringLiteral("btnScan"));
        QVERIFY(scan);
        QVERIFY(s.pickRow(QStringLiteral("ID"), m_carA));
        const QString folder =
            m_h->repositoryDir() + QStringLiteral("/Fendrake.CarPhotos/") + n(m_carA);
        // Lists the files of car A's folder that were stored as the Signed &Invoices type. The
        // counts below are compared with the number found before these scans.
        const auto stored = [&folder] {
            return QDir(folder).entryList(QDir::Files).filter(QStringLiteral("_Signed_Invoices_"));
        };
        const int before = int(stored().size());

        // The real scanner, cancelled once its first page is written.
        scanner(QStringLiteral("scanimage"), QStringLiteral("png"), QStringLiteral("test:0"));
        // The program's scan work folder, where the pages of the real scanner appear.
        const QString work = ucl::RunTempFolder() + QStringLiteral("Scan/");
        bool cancelledAfterAPage = false;
        // The progress dialog is modal. A timer parented to it checks every 20 ms for the first
        // page file, then clicks the dialog's button.
        onNextModal<QProgressDialog>(
            [&](QProgressDialog *progress) {
                // The user clicks Cancel once the first page is there.
                auto *watch = new QTimer(progress);
                QObject::connect(watch, &QTimer::timeout, progress, [&, progress, watch] {
                    if (!QFileInfo::exists(work + QStringLiteral("scan001.png")))
                        return;
                    watch->stop();
                    // The cancel counts as coming after a page only if the third page is not there
                    // yet, that is, while the scan is still running.
                    cancelledAfterAPage = !QFileInfo::exists(work + QStringLiteral("scan003.png"));
                    if (auto *button = progress->findChild<QPushButton *>())
                        button->click();
                });
                watch->start(20);
            },
            60000);
        {
            BoxScript boxes;
            QVERIFY(pick(scan, QStringLiteral("Signed &Invoices")));
            QVERIFY(cancelledAfterAPage);
            // A cancelled scan shows no message, and the count check below shows that it stores no
            // file.
            QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.seen()));
        }
        QCOMPARE(int(stored().size()), before);

        // A scanner that jams on the second page: the first is stored, the half one is not.
        scanner(jammed, QStringLiteral("png"), QString());
        {
            BoxScript boxes;
            QVERIFY(pick(scan, QStringLiteral("Signed &Invoices")));
            // The failure message carries scanimage's error line and says that whole pages were
            // kept. A second message reports one stored file.
            QVERIFY2(boxes.saw(QStringLiteral("The scan failed: scanimage: sane_read: Document "
                                              "feeder jammed Only its whole pages are stored.")),
                     qPrintable(boxes.seen()));
            QVERIFY(boxes.saw(QStringLiteral("1 of 1 scanned files were stored.")));
        }
        QCOMPARE(int(stored().size()), before + 1);
        // The one new file is the PNG of page 1, and the .part file is not stored.
        QVERIFY(stored().filter(QStringLiteral(".png")).size() == 1);

        // A PDF scan that ends before its file is closed stores nothing.
        scanner(halfPdf, QStringLiteral("pdf"), QString());
        {
            BoxScript boxes;
            QVERIFY(pick(scan, QStringLiteral("Signed &Invoices")));
            // The unfinished PDF is not stored, and the message says that no page was.
            QVERIFY2(boxes.saw(QStringLiteral("The scan failed: scanimage: sane_read: Error during "
                                              "device I/O\nNo page was stored.")),
                     qPrintable(boxes.seen()));
        }
        QCOMPARE(int(stored().size()), before + 1);

        // All four scanner keys are emptied, so later tests do not run these scripts.
        for (const char *key : {"Program", "Format", "Device", "Pages"})
            dm->iniFile()->WriteString(QStringLiteral("Scanner"), QLatin1String(key), QString());
        qunsetenv("SANE_CONFIG_DIR");
    }

    void theGridPrintsAnInfoColumnOfEachCar()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *list = qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("Active")));
        QVERIFY(list);
        // A chooser layout with the control number and the detail record's claim number.
        settings::Registry reg = ucl::ProgramRegistry();
        const QString key = QStringLiteral("ReportColumns\\") + list->windowTitle();
        reg.writeValue(key, QStringLiteral("GENERAL"), QStringLiteral("CTRL_NUM,Claim"));
        reg.writeValue(key, QStringLiteral("CustomNames"), QStringLiteral("Claim"));
        reg.writeValue(key, QStringLiteral("CustomWidths"), QStringLiteral("1.5"));
        reg.writeValue(key, QStringLiteral("CustomValues"), QStringLiteral("Info->CLAIM_NUM"));
        reg.sync();
        // The chooser opens with the saved layout, and OK is clicked once its loop runs.
        onNextModal<TfrmCheckList>([](TfrmCheckList *chooser) {
            QMetaObject::invokeMethod(chooser->btnOK, "click", Qt::QueuedConnection);
        });
        auto *button = list->findChild<QToolButton *>(QStringLiteral("btnPrintGrid"));
        QVERIFY(button && button->isVisible());
        // Print Grid is started by a mouse click on the button. The callable returns true, so
        // preview fails only if the list does not return to the front.
        const QPair<QString, QString> printed = preview(s, [button] {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        });
        // The layout is deleted before the checks, so that a failing check does not leave it for
        // later tests.
        reg.deleteKey(key);
        // The grid print's preview is titled with the list's window title.
        QCOMPARE(printed.first, list->windowTitle());
        QVERIFY2(printed.second.contains(QStringLiteral("LO24-A")),
                 qPrintable(printed.second.left(2000)));
        QVERIFY(printed.second.contains(QStringLiteral("LO24-B")));
    }

    // Print Grid with the Make column narrower than "CHEVROLET": the cell ends in an ellipsis
    // on one line, never broken inside the word ("CHEVROLE" / "T"); a column wide enough shows
    // it whole.
    void theGridPrintNeverBreaksAWord_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("whole");
        QTest::newRow("narrow Make column") << 50 << false;
        QTest::newRow("wide Make column") << 160 << true;
    }
    void theGridPrintNeverBreaksAWord()
    {
        QFETCH(int, width);
        QFETCH(bool, whole);
        // A third car whose make is CHEVROLET. The scope guard deletes its charge and its
        // assignment on every return.
        const qint64 chevrolet =
            car(QStringLiteral("LO24-CHEV"), QStringLiteral("LO24VINCHEV000001"));
        m_h->exec(
            QStringLiteral("update mossbridge.nw_assignment set make = 'CHEVROLET' where id = $1"),
            {n(chevrolet)});
        const auto remove = qScopeGuard([this, chevrolet] {
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment_charge where "
                                     "assignment_id = $1"),
                      {n(chevrolet)});
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where id = $1"),
                      {n(chevrolet)});
        });
        ProgramSession s(*m_h);
        // Logs in, brings the Active list to the front and schedules OK for the column chooser.
        const auto [list, button] = gridPrintOfActiveList(s);
        QVERIFY(list && button);
        settings::Registry reg = ucl::ProgramRegistry();
        const QString columns = QStringLiteral("ReportColumns\\") + list->windowTitle();
        // Only three columns are printed, so the Make column's printed width follows the width set
        // in the grid.
        reg.writeValue(columns, QStringLiteral("GENERAL"), QStringLiteral("CTRL_NUM,MAKE,MODEL"));
        reg.sync();
        // The layout is deleted even when a check fails.
        const auto forget = qScopeGuard([&reg, columns] {
            reg.deleteKey(columns);
            reg.sync();
        });
        // The user narrows or widens the column in the grid.
        list->gridMain->setColumnWidth(QStringLiteral("MAKE"), width);
        QList<QStringList> cells;
        onNextModal<TfrmFRPreview>(
            [&](TfrmFRPreview *window) {
                // Every text item whose joined lines start with "CHE" is collected. One cell gives
                // one entry, and a word broken inside would show as two lines in that entry.
                if (const auto doc = window->frPreview1->document())
                    for (const report::Page &page : doc->pages)
                        for (const report::Primitive &item : page.items)
                            if (const auto *text = std::get_if<report::TextItem>(&item);
                                text && text->lines.join(QString()).startsWith(u"CHE"))
                                cells << text->lines;
                window->reject();
            },
            60000);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(s.returnToList(list));
        // Exactly one such cell in the whole print, that of the CHEVROLET car.
        QCOMPARE(cells.size(), 1);
        const QStringList lines = cells.constFirst();
        if (whole) {
            QCOMPARE(lines, QStringList{QStringLiteral("CHEVROLET")});
            return;
        }
        QCOMPARE(lines.size(), 1);
        // The narrow cell is one line that ends in an ellipsis, with a start of CHEVROLET before
        // it, for example "CHEVRO…" chopped to "CHEVRO".
        QVERIFY2(lines.constFirst().endsWith(QChar(0x2026)) &&
                     QStringLiteral("CHEVROLET").startsWith(lines.constFirst().chopped(1)),
                 qPrintable(lines.join(u'|')));
    }

    // The preview of a grid print stays modal also when it was last closed un-maximised:
    // Print Grid pressed again while it shows reaches nothing, and its CSV export writes the
    // rows through the grid printer it was opened with.
    void theGridPreviewStaysModalAndExports()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *list = qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("Active")));
        QVERIFY(list);
        settings::Registry reg = ucl::ProgramRegistry();
        const QString columns = QStringLiteral("ReportColumns\\") + list->windowTitle();
        // The saved position has STATE 0 and LEFT 40, and with it the preview must open
        // un-maximised, as checked below.
        const QString position = QStringLiteral("FormPositions\\") + list->windowTitle();
        reg.writeValue(columns, QStringLiteral("GENERAL"), QStringLiteral("CTRL_NUM,CLAIM_NUM"));
        reg.writeValue(position, QStringLiteral("LEFT"), 40);
        reg.writeValue(position, QStringLiteral("STATE"), 0);
        reg.sync();
        // Both keys are deleted and synced on every return, so later grid prints open as usual.
        const auto forget = qScopeGuard([&reg, columns, position] {
            reg.deleteKey(columns);
            reg.deleteKey(position);
            reg.sync();
        });
        auto *button = list->findChild<QToolButton *>(QStringLiteral("btnPrintGrid"));
        QVERIFY(button && button->isVisible());
        const QString csv = m_tools.filePath(QStringLiteral("grid-export.CSV"));
        // Any export left by an earlier run is removed, so the file read at the end is this run's.
        QFile::remove(csv);

        auto *printGrid = list->findChild<QAction *>(QStringLiteral("actPrintGrid"));
        QVERIFY(printGrid);
        // Counts how often Print Grid is triggered. The click behind the preview must not add a
        // second trigger.
        QSignalSpy printed(printGrid, &QAction::triggered);
        int choosers = 0;
        bool maximised = true;
        bool modalInFront = false;
        bool stillShown = false;
        QString question;
        onNextModal<TfrmCheckList>([&](TfrmCheckList *chooser) {
            ++choosers;
            QMetaObject::invokeMethod(chooser->btnOK, "click", Qt::QueuedConnection);
        });
        onNextModal<TfrmFRPreview>(
            [&](TfrmFRPreview *window) {
                // The state and modality are read as soon as the preview shows.
                maximised = window->windowState() & Qt::WindowMaximized;
                modalInFront = QApplication::activeModalWidget() == window;
                // Print Grid again, clicked on the list behind as the window system delivers
                // a click (QTest's click on a widget would pass by the modal window).
                onNextModal<TfrmCheckList>(
                    [&](TfrmCheckList *chooser) {
                        ++choosers;
                        chooser->reject();
                    },
                    2000);
                QWidget *main = button->window();
                // The button's centre is mapped into the main window's coordinates, because the
                // click is sent to that window's handle.
                QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {},
                                  button->mapTo(main, button->rect().center()));
                // Half a second gives a second chooser time to appear if the click got through.
                QTest::qWait(500);
                stillShown = window->isVisible() && QApplication::activeModalWidget() == window;
                // Export... > CSV..., saved under a name of the test's own.
                onNextModal<QFileDialog>([&](QFileDialog *dialog) {
                    dialog->setDirectory(m_tools.path());
                    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                    if (edit)
                        edit->setText(QStringLiteral("grid-export"));
                    // The question whether to open the written file is recorded and answered No,
                    // so nothing is opened.
                    onNextModal<QMessageBox>([&](QMessageBox *box) {
                        question = box->text();
                        box->button(QMessageBox::No)->click();
                    });
                    static_cast<QDialog *>(dialog)->accept();
                });
                // The export runs while the preview is still open. The preview is rejected only
                // after the file is written.
                window->itmCSV->trigger();
                window->reject();
            },
            60000);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(s.returnToList(list));
        QVERIFY(!maximised);
        QVERIFY(modalInFront);
        // The click behind the preview reached nothing.
        QCOMPARE(printed.count(), 1);
        QCOMPARE(choosers, 1);
        QVERIFY(stillShown);
        // The question names the full path of the written file, with the extension that was added.
        QCOMPARE(question, QStringLiteral("Do You Want To Open the File \"%1\"?").arg(csv));
        QFile written(csv);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString rows = QString::fromUtf8(written.readAll());
        // The CSV holds both cars' claim numbers.
        QVERIFY2(rows.contains(QStringLiteral("LO24-A")), qPrintable(rows));
        QVERIFY2(rows.contains(QStringLiteral("LO24-B")), qPrintable(rows));
    }

    // Export > PDF, CSV or XLS in a folder holding an older file of the format, its name typed
    // without the extension and taken with Enter as a user does: the save dialog asks before
    // it replaces the file, and No keeps the older file as it was (the extension was added
    // after the dialog had checked the name without it, and the file was replaced unasked).
    // A name with a dot of its own gets the extension after the dialog: then the program asks.
    void anExportAsksBeforeReplacingTheFileItWrites_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("existing");
        QTest::newRow("PDF") << "itmPDF"
                             << "Older"
                             << "Older.PDF";
        QTest::newRow("CSV") << "itmCSV"
                             << "Older"
                             << "Older.CSV";
        QTest::newRow("XLS") << "itmXLS"
                             << "Older"
                             << "Older.XLS";
        // A dot of its own: the extension is added after the dialog, which then asks again.
        QTest::newRow("PDF, a name with a dot") << "itmPDF"
                                                << "Older.v2"
                                                << "Older.v2.PDF";
    }
    void anExportAsksBeforeReplacingTheFileItWrites()
    {
        QFETCH(QString, item);
        QFETCH(QString, typed);
        QFETCH(QString, existing);
        // Each format gets its own folder, which holds only the older file.
        const QString folder = m_tools.filePath(QStringLiteral("replace-") + item);
        QDir(folder).removeRecursively();
        const QByteArray older = "an older file of the user";
        WriteFile(folder + u'/' + existing, older);
        ProgramSession s(*m_h);
        const auto [list, button] = gridPrintOfActiveList(s);
        QVERIFY(list && button);
        BoxScript boxes;
        // Any replace question is answered No, and its text is collected for the check below.
        boxes.answer(QStringLiteral("already exists"), QMessageBox::No);
        bool listed = false;
        bool stayedOpen = false;
        bool askedAgain = false;
        onNextModal<TfrmFRPreview>(
            [&](TfrmFRPreview *window) {
                onNextModal<QFileDialog>([&](QFileDialog *dialog) {
                    dialog->setDirectory(folder);
                    auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
                    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                    // Waits up to 5 s for the dialog's list view to show the older file, so the
                    // dialog has read the folder before the name is typed.
                    listed = view && name &&
                             QTest::qWaitFor(
                                 [&] {
                                     const QModelIndex root = view->rootIndex();
                                     for (int r = 0; r < view->model()->rowCount(root); ++r)
                                         if (view->model()->index(r, 0, root).data() == existing)
                                             return true;
                                     return false;
                                 },
                                 5000);
                    if (!listed) {
                        dialog->reject();
                        return;
                    }
                    // The box shows the name without its extension (typed faster than the
                    // box completes it) when Enter is pressed.
                    name->setText(typed);
                    // Enter accepts the name as the user typed it, without the extension.
                    QTest::keyClick(name, Qt::Key_Return);
                    // No to the question leaves the dialog open with the name, or opens it
                    // again when the program asked after it.
                    QTest::qWait(300);
                    // If the dialog is still visible after 300 ms, it asked the question itself
                    // and stayed open. Otherwise the program asked after the dialog closed and
                    // opens the dialog again, and that second dialog is rejected.
                    stayedOpen = dialog->isVisible();
                    if (stayedOpen) {
                        dialog->reject();
                        return;
                    }
                    onNextModal<QFileDialog>([&](QFileDialog *again) {
                        askedAgain = true;
                        again->reject();
                    });
                });
                window->findChild<QAction *>(item)->trigger();
                window->reject();
            },
            60000);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(s.returnToList(list));
        QVERIFY(listed);
        // Exactly one replace question, naming the older file with its extension.
        QCOMPARE(
            boxes.texts,
            QStringList{
                QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(existing)});
        // Either path is accepted, as long as No led back to a dialog.
        QVERIFY(stayedOpen || askedAgain);
        QFile kept(folder + u'/' + existing);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The older file is unchanged, and no other file was written into the folder.
        QCOMPARE(kept.readAll(), older);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{existing});
    }

    // The preview's E-mail with no mail client on the desktop, while no window of the
    // program is active (another program has the focus): the question whether to open the
    // message as a file comes up over the preview, the window in front, not behind it.
    void theMailQuestionComesUpOverThePreview()
    {
        // Kept in scope for the whole test, so the desktop has no mail client while the preview
        // sends mail.
        const fk::test::NoMailClient noMailClient;
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        auto *list = qobject_cast<TfrmChildCarData *>(s.selectTab(QStringLiteral("Active")));
        QVERIFY(list);
        auto *button = list->findChild<QToolButton *>(QStringLiteral("btnPrintGrid"));
        QVERIFY(button && button->isVisible());
        onNextModal<TfrmCheckList>([](TfrmCheckList *chooser) {
            QMetaObject::invokeMethod(chooser->btnOK, "click", Qt::QueuedConnection);
        });
        QString question;
        QWidget *owner = nullptr;
        QWidget *preview = nullptr;
        onNextModal<TfrmFRPreview>(
            [&](TfrmFRPreview *window) {
                preview = window;
                onNextModal<QMessageBox>([&](QMessageBox *box) {
                    question = box->text();
                    owner = box->parentWidget();
                    box->button(QMessageBox::No)->click();
                });
                // E-mail opens the formats menu. The menu is hidden again before PDF is triggered
                // directly.
                window->btnEMail->click();
                window->popFormats->hide();
                QTest::qWait(50);
                // No window of the application is active, as when another program has the focus.
                QApplication::setActiveWindow(nullptr);
                window->itmPDF->trigger();
                window->reject();
            },
            60000);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(s.returnToList(list));
        QVERIFY2(question.startsWith(QStringLiteral("No mail client took the message.")),
                 qPrintable(question));
        QVERIFY(preview);
        // The question's parent widget must be the preview itself, not the main window behind it.
        QCOMPARE(owner, preview);
    }
};

// Creates the application and runs every private slot of the class in order, initTestCase first
// and cleanupTestCase last.
QTEST_MAIN(TestCarListOutputProgram)
#include "test_carlistoutput_program.moc"
