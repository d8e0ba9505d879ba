#pragma once

// A small one-row edit dialog over the comments of a car, and a helper that drives a modal
// dialog from inside its loop.

#include "frame/frmeditdata.h"
#include "platform/data/bindings.h"
#include "platform/net/dataset.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace fk::test {

// A small dialog over one comment of a car.
class TdlgTestComment : public TfrmEditData
{
public:
    explicit TdlgTestComment(QWidget *parent = nullptr) : TfrmEditData(parent)
    {
        setObjectName(QStringLiteral("dlgTestComment"));
        setWindowTitle(QStringLiteral("Test Comment"));
        adsMaster->setSql(QStringLiteral(
            "select id, assignment_id, username, cmts from nw_assignment_comment where id = :Key"));
        adsMaster->setUpdateTableName(QStringLiteral("nw_assignment_comment"));
        adsMaster->setKeyFields(QStringLiteral("ID"));
        auto *column = new QVBoxLayout(pnlClient);
        edtUser = new QLineEdit(pnlClient);
        edtUser->setObjectName(QStringLiteral("edtUser"));
        edtCmts = new QLineEdit(pnlClient);
        edtCmts->setObjectName(QStringLiteral("edtCmts"));
        edtCar = new QLineEdit(pnlClient);
        edtCar->setObjectName(QStringLiteral("edtCar"));
        column->addWidget(edtCar);
        column->addWidget(edtUser);
        column->addWidget(edtCmts);
        new data::LineEditBinding(dsMaster, QStringLiteral("ASSIGNMENT_ID"), edtCar);
        new data::LineEditBinding(dsMaster, QStringLiteral("USERNAME"), edtUser);
        new data::LineEditBinding(dsMaster, QStringLiteral("CMTS"), edtCmts);
    }

    QString CarId;
    int firstShows = 0;
    QLineEdit *edtCar;
    QLineEdit *edtUser;
    QLineEdit *edtCmts;

protected:
    void BeforeFirstShow() override { ++firstShows; }
    void InitNewRecord() override
    {
        adsMaster->fieldByName(u"ASSIGNMENT_ID").setValue(CarId.toLongLong());
        adsMaster->fieldByName(u"USERNAME").setValue(QStringLiteral("tester"));
        adsMaster->fieldByName(u"CMTS").setValue(QStringLiteral("new comment"));
    }
    bool Validate() override
    {
        bool ok = true;
        if (edtUser->text().trimmed().isEmpty()) {
            AddReason(QStringLiteral("User name is required"));
            ok = false;
        }
        if (edtCmts->text().trimmed().isEmpty()) {
            AddReason(QStringLiteral("Comment is required"));
            ok = false;
        }
        return ok;
    }
};

// Runs `script` inside the dialog's modal loop; a dialog still open after 20 s is cancelled
// so that a failing script cannot hang the test.
inline int runDialog(TfrmEditBase &dlg, const QVariant &key, bool isNew,
                     std::function<void()> script)
{
    // The script starts once the dialog shows: opening the data waits for the server in an
    // event loop of its own, where a plain zero timer would already fire.
    QTimer starter;
    starter.setInterval(5);
    QObject::connect(&starter, &QTimer::timeout, &dlg, [&starter, &dlg, &script] {
        if (!dlg.isVisible())
            return;
        starter.stop();
        script();
    });
    starter.start();
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &dlg, [&dlg] {
        if (dlg.isVisible())
            dlg.done(TfrmEditBase::mrCancel);
    });
    watchdog.start(20000);
    return dlg.Execute(key, isNew);
}

inline void type(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    edit->del();
    QTest::keyClicks(edit, text);
}

} // namespace fk::test
