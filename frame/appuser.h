#pragma once

// The two process-wide records of the running application and the logged-in user.

#include <QString>
#include <QStringList>

class TqvApplication
{
public:
    qint32 ID = 0;   // row in APPS; 0 until the first login has completed
    QString AppName; // the program's name, set at start
};

class TqvUser
{
public:
    bool IsAdmin = false;
    qint32 ID = 0;
    qint32 RoleID = 0;
    qint32 QV_Pool_ID = 0;
    QString LoginDomain;
    QString UserName;
    QString FullName;
    QString Tabs;
    qint32 NetworkID = 0;
    QString NetworkCode;
    QString FaxSuffix;
    qint32 FileBeginLabel = 0;
    QString PrinterKey;
    QStringList PrinterUsages;
    QList<int> PrinterUsageMarks; // per PrinterUsages entry: 1 configured, 0 not

    // Back to the state before any login (used by tests and a fresh start).
    void clear() { *this = TqvUser(); }

    // Whether the user works in one of the program's own networks (TARN, MOSB and DEMO,
    // which the main caption names after the program); told by the network's code, since
    // the ids depend on the order the networks were created in.
    bool InOwnNetwork() const;
};

// The one instance of each record, alive for the whole run.
TqvApplication &qvApplication();
TqvUser &qvUser();
