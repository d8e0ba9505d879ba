#pragma once

// The report host of a car's comments, and the call that prints them.

#include "output/frfassignmentbase.h"

class TfrmFRAssignmentComments : public TfrmFRAssignmentBase
{
    Q_OBJECT
public:
    explicit TfrmFRAssignmentComments(net::IDataTransport *transport = nullptr,
                                      QObject *parent = nullptr);

    net::Dataset *adsComments = nullptr;

protected:
    void PrepareReportData() override;
    void CloseReportData() override;
};

// Prints the comments of a car ("salvagecomments.frf" of the report folder) on the usage
// "DefaultReport", or shows them in the preview window as "Assignment Comments". A car
// without comments prints nothing. transport: null for the data module's socket.
TReportRun PrintAssignmentComments(qint64 assignmentId, bool directPrint,
                                   net::IDataTransport *transport = nullptr);
