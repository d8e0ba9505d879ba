#pragma once

// The car lists' pool and auction steps: the assign-to-pool dialog with the assignment
// reports and the fax to the chosen pool, and the start and award of a car's auction. The
// list windows and the car list's actions call these entry points.

#include <QString>
#include <QVariant>

#include <functional>

class QAction;
class QObject;
class TEmail;
class TfrmChildCarData;

namespace poolauction {

// Registers the auto-created dialogs frmAssignToPool, frmStartAuction and frmAwardCar.
void RegisterForms(const std::function<void(const QString &, std::function<QObject *(QObject *)>)>
                       &registerFactory);

// The assign-to-pool dialog for the car; true when it ended with OK (the car has its pool).
bool RunAssignToPool(qint64 carId);
// The pool the dialog gave the car last.
QVariant AssignedPoolId();

// The layouts of the assignment: the network's copy, printed, and the pool's, faxed.
inline const QString kNetworkReport = QStringLiteral("salvageassignmentnetwork.frf");
inline const QString kPoolReport = QStringLiteral("salvageassignmentpool.frf");

// Where the pool's copy of a car's assignment is written: "<ctrl_num>.pdf" in the run's
// private temporary folder.
QString AssignmentPdfPath(const QVariant &ctrlNum);

// After a car got its pool: prints the network's copy of the assignment on "DefaultReport",
// writes the pool's copy as "<ctrl_num>.pdf" into the run's private folder and faxes it to
// the pool through email (the list's Email1). Each step's failure is shown and the next
// step still runs; the fax needs the PDF. Returns the PDF written (empty when none).
QString SendAssignmentToPool(TfrmChildCarData &list, qint64 carId, const QVariant &ctrlNum,
                             const QVariant &poolId, TEmail &email);

// The pool mail of the list's selected cars for the recipient kind: each car goes to its
// recipient as the list's own mail groups them, with the pool's copy of its assignment
// (AssignmentPdfPath) attached instead of a link; a recipient of several cars gets every
// car's file. When a car's copy cannot be made, the user is told which cars failed and no
// recipient is left to send to.
void CollectPoolMail(TfrmChildCarData &list, int kind);

// The list's mail component for faxes and mails: its Email1, made when it has none.
TEmail &ListEmail(TfrmChildCarData &list);

// The auction entries of a car list, for the current row's car.
// Start: enabled for one selected car not sold; a car linked to a partner car opens the
// dialog only while the partner car is ready for auction (status 2).
bool CanStartAuction(const TfrmChildCarData &list, const QAction *action);
void StartAuction(TfrmChildCarData &list);
// Award: enabled for one selected car whose auction started and that is not sold.
bool CanAwardCar(const TfrmChildCarData &list, const QAction *action);
void AwardCar(TfrmChildCarData &list);

inline const QString kPartnerStatusRefusal =
    QStringLiteral("This Vehicle was assign to Orlenby/Mossbridge.\r\nIts status there does not "
                   "let you to start/update an auction!");

// Adds "Start Auction..." (actStartAuction) and "Award a Car..." (actAwardCar) to the list's
// Action menu; visible says which of them the list offers.
void InstallAuctionActions(TfrmChildCarData &list, bool startVisible, bool awardVisible);

} // namespace poolauction
