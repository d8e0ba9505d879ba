#pragma once

// Mail and fax from the car lists: who a recipient kind stands for, the fax-gateway address
// of a number, the web link of a car, the grouping of selected cars per recipient and the
// mailto: link of one car. The window's part lives in carlistmail.cpp with the car list.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace carlistmail {

// Recipient kinds of the mail menus; a positive kind is an application user's id.
enum Kind : int
{
    Adjuster = -1,
    Pool = -2,
    Other = -3,
};

// One message of a send: one per distinct address, listing its cars.
struct MailRecipient
{
    QString Address;
    QString Subject;
    QString Body;            // a CR LF and the car's web link per car
    QStringList Attachments; // the files to attach, in the order of the cars
};

// The recipients of the send in progress, shared by every car list of the run.
QList<MailRecipient> &MailRecipients();

// The recipient with exactly this address, or a new one ("Subject") appended for it.
MailRecipient &FindOrAddRecipient(QList<MailRecipient> &recipients, const QString &address);

// The gateway address of a fax number: its digits only, joined to the network's fax suffix
// (with "@" added when the suffix lacks it). Empty when the number has no digit or there is
// no suffix: no message ever goes to the bare gateway.
QString FaxAddress(const QString &faxNumber, const QString &faxSuffix);

// The web page of a car on the network's site: base + "?fuseaction=assignment.view&id=" +
// the car's id; empty for networks above 3 (they have no such site) and without a base.
QString CarWebLink(const QString &baseUrl, qint64 networkId, qint64 carId);

// The subject of a mail link: "Salvage Assignment# : <ctrl_num>" for one selected car,
// else "Subject".
QString LinkSubject(int selectedRows, const QVariant &ctrlNum);

// The encoded query of a mail link with the subject and, when not empty, the body.
QString LinkQuery(const QString &subject, const QString &body);

// "mailto:" + address + "?" + query. The address must be empty (the mail program asks) or
// one plain address; anything else gives an invalid URL and nothing is opened.
QUrl MailtoUrl(const QString &address, const QString &query);

} // namespace carlistmail
