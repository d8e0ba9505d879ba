#pragma once

// The client program after its start sequence: every auto-created form of the form order with
// the services that tie the frame, the workflow and the output together, on one ClientRun.
// main() runs it, and the end-to-end tests run the very same program.

#include "app/clientrun.h"

#include <QDate>
#include <QString>

#include <memory>

class TfrmMain;

class TProgramRun
{
public:
    // fileSwitch: the /FILE: switch of the command line. loginDialog: the login dialog's
    // factory, TfrmLogin when empty.
    explicit TProgramRun(QString fileSwitch, TfrmLoginBase::Factory loginDialog = {});
    ~TProgramRun();
    TProgramRun(const TProgramRun &) = delete;
    TProgramRun &operator=(const TProgramRun &) = delete;

    ClientRun &run() { return *m_run; }
    TfrmMain *mainWindow() const { return m_run->mainWindow(); }

    // Creates the forms in their order (creating the data module starts the connection and
    // the login) and wires the main window's menus, drops, progress and file type.
    void createForms();

private:
    void registerForms();
    void wireMainWindow();

    std::unique_ptr<ClientRun> m_run;
};

// Tools > Checks Received...: the three lists of the checks received on one day, in this
// order: loss on sale (closing the cars it covers), advance charges, sale proceeds.
namespace checksreceived {

enum List
{
    LossOnSaleAndClose = 0,
    AdvanceCharges = 1,
    PoolProceeds = 2
};

// The list's statement for the day and the user's network; the date is the program's own
// "DD-MMM-YYYY" text of a valid date, never text that was typed.
QString Sql(List list, const QDate &day, qint64 networkId);
// "Checks Received <date>" and the list's second title line.
QString Title(List list, const QDate &day);
// "DD-MMM-YYYY" with English month abbreviations, whatever the locale.
QString DayText(const QDate &day);

} // namespace checksreceived
