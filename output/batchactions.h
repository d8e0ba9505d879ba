#pragma once

// The main window's batch actions: Tools > Outgoing Checks (the starting check number, then
// the batch of each check type of the action) and Tools > Outgoing Invoices.

#include <QList>
#include <QString>

#include <optional>

class TfrmMain;

namespace batch {

// The check types an action's tag prints, in order: 1, 2, 3 alone; 4 all of them (2, 3, 1).
QList<int> CheckTypesOfTag(int tag);
// The invoice types: 1 to 4 alone; 5 all of them (1, 2, 3, 4).
QList<int> InvoiceTypesOfTag(int tag);

// Reads the starting check number; nullopt when the text is not a positive whole number.
std::optional<int> ParseCheckNumber(const QString &text);

// (Re)opens the main window's batch of one type for the user's network, on its first row:
// the checks of the cars the network handles, the invoices the network wrote.
void OpenCheckBatch(TfrmMain &main, int checkType);
void OpenInvoiceBatch(TfrmMain &main, int invoiceType);

} // namespace batch

// Connects the batch actions of the main window (their handlers below).
void InstallBatchActions(TfrmMain &main);

// Offers first the QIF files of earlier check batches that were marked without their file
// (WriteMissingQifFiles), makes sure "DefaultReport" has a printer (Printer Setup opens when
// it has none; a choice cancelled there stops here), asks for the starting check number
// ("Generate Checks"; a number not above the highest one an outgoing check of the network
// carries, printed or written by hand, is questioned), then prints the check batches of the
// action's tag; the closing message names the QIF files written.
// True when the batches ran to the end. One batch at a time: a batch action started while
// another runs does nothing.
bool itmChecksAdvanceChargesClick(TfrmMain &main, int tag);
// The printer as for checks, then the invoice batches of the action's tag. True when the
// batches ran to the end.
bool itmInvoicesAdvanceChargesClick(TfrmMain &main, int tag);
