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

} // namespace batch

// Connects the batch actions of the main window (their handlers below).
void InstallBatchActions(TfrmMain &main);

// Asks for the starting check number ("Generate Checks"), then prints the check batches of
// the action's tag. True when the batches ran to the end.
bool itmChecksAdvanceChargesClick(TfrmMain &main, int tag);
// Prints the invoice batches of the action's tag. True when the batches ran to the end.
bool itmInvoicesAdvanceChargesClick(TfrmMain &main, int tag);
