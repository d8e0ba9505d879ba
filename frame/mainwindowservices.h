#pragma once

// What other windows ask of the main window: pick a tab, show counts and progress, name the tab.

#include <QString>

class QObject;

class TMainWindowServices
{
public:
    virtual ~TMainWindowServices() = default;

    // Selects the tab whose text matches Name (case and outer blanks ignored); no match: nothing.
    virtual void SelectTab(const QString &Name) = 0;
    // Total < 0: an unfiltered list of Count rows; otherwise Count of Total rows pass a filter.
    virtual void ShowRecordCount(int Count, int Total) = 0;
    // The same for a list narrowed on the server to the category Label (empty: all rows).
    virtual void ShowRecordCount(int Count, int Total, const QString &Label) = 0;
    // No count: the list shown has none (yet).
    virtual void ClearRecordCount() = 0;
    // Rows read so far of the list being opened in front; a negative number clears it.
    virtual void ShowReadProgress(qint64 Rows) = 0;
    // Transfer progress: (-1, -1) while connecting, (0, 0) clears; Sender is not used.
    virtual void ShowProgress(QObject *Sender, int Total, int Received) = 0;
    // Text of the selected tab, empty when none is selected.
    virtual QString GetActiveTabName() const = 0;
};
