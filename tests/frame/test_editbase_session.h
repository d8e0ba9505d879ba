#pragma once

// A logged-in data module over the test fixture's appserver, a car of the TARN network to
// hang comment rows on, and a message handler that records instead of showing boxes.

#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/frmeditmessages.h"
#include "frame/ucl/runfolders.h"
#include "harness/harness.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace fk::test {

// Records every message; confirm answers with `answer`. `onMessage` runs inside each call,
// where a modal box would have been shown.
class RecordingMessages : public TFormMessages
{
public:
    struct Message
    {
        QString kind, caption, text;
    };

    bool confirm(QWidget *, const QString &caption, const QString &text) override
    {
        record(QStringLiteral("confirm"), caption, text);
        return answer;
    }
    void error(QWidget *, const QString &caption, const QString &text) override
    {
        record(QStringLiteral("error"), caption, text);
    }
    void warning(QWidget *, const QString &caption, const QString &text) override
    {
        record(QStringLiteral("warning"), caption, text);
    }

    bool answer = true;
    QList<Message> messages;
    std::function<void()> onMessage;

private:
    void record(const QString &kind, const QString &caption, const QString &text)
    {
        messages.append({kind, caption, text});
        if (onMessage)
            onMessage();
    }
};

class LoggedInSession
{
public:
    // Logs TARN\admin in; QVERIFY-style failures are reported by the bool.
    bool login()
    {
        ucl::InitRunFolders(QStringLiteral("Fendrake"));
        qputenv("FK_CA_FILE", harness.caFile().toUtf8());
        TConnectionSettings &cs = connectionSettings();
        cs.SetAppName(QStringLiteral("Fendrake"));
        cs.SetHost(harness.host());
        cs.SetPort(int(harness.port()));
        cs.SetShowLogin(true);
        cs.SetUserDomain(harness.domain(QStringLiteral("tarn_admin")),
                         harness.user(QStringLiteral("tarn_admin")));
        cs.SetUserCode(harness.password(QStringLiteral("tarn_admin")));
        dm = std::make_unique<TdmMain>();
        QSignalSpy spy(dm.get(), &TdmMain::loginAttempt);
        dm->Activate();
        if (!spy.wait(15000) || !spy.first().at(0).toBool())
            return false;
        dm->LoggedIn = true;
        setFormMessages(&messages);
        return true;
    }

    ~LoggedInSession()
    {
        setFormMessages(nullptr);
        if (dm)
            dm->Disconnect();
        dm.reset();
        ucl::RemoveRunFolders();
    }

    // A new car of the TARN network; its id.
    QString newCar(const QString &claim)
    {
        return harness
            .query(
                QStringLiteral("insert into mossbridge.nw_assignment "
                               "(origin_network_id, network_id, claim_num) "
                               "select id, id, $1 from mossbridge.nw_network where code = 'TARN' "
                               "returning id"),
                {claim})
            .value(0)
            .value(0);
    }

    QString newComment(const QString &car, const QString &user, const QString &text)
    {
        return harness
            .query(
                QStringLiteral("insert into mossbridge.nw_assignment_comment "
                               "(assignment_id, username, cmts) values ($1, $2, $3) returning id"),
                {car, user, text})
            .value(0)
            .value(0);
    }

    // Waits until the server has run everything this client sent before (the change
    // reason travels without an answer).
    void roundTrip() { dm->QueryInteger(QStringLiteral("select 1 from dual")); }

    Harness harness;
    std::unique_ptr<TdmMain> dm;
    RecordingMessages messages;
};

} // namespace fk::test
