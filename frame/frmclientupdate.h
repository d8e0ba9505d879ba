#pragma once

// The update progress window: a small borderless window on top of everything while the
// program file is updated or files are synchronised, driven only through the routines
// below. Its existence and the update-busy flag tell the login and the main window that an
// update runs.

#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QProgressBar;

class TfrmClientUpdate : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmClientUpdate(QWidget *parent = nullptr);

    QLabel *Image1 = nullptr;
    QLabel *lblWaiting = nullptr;
    QLabel *lblMsg2 = nullptr;
    QLabel *lblMessage = nullptr;
    QLabel *lblReceived = nullptr;
    QProgressBar *PB = nullptr;
    QFrame *Bevel = nullptr;
    QLabel *lblMemo = nullptr;

    static QString MemoText();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildUi();
};

// Creates the window when there is none, places it under the splash (or centred), sets
// the message and shows it.
void ShowUpdateWindow(const QString &message);
void CloseUpdateWindow();
bool IsUpdateWindowShown();
// The window, or null.
TfrmClientUpdate *UpdateWindow();
void SetUpdateMessage(const QString &message);
void SetUpdateCaptions(const QString &caption, const QString &detail);
void ShowUpdateProgress(qint64 received, qint64 total);

// "Total: %12.0n bytes" and "Received: %12.0n bytes": the count with thousands separators,
// right-aligned in twelve places.
QString UpdateByteText(const QString &label, qint64 count);

// The update-busy flag, one per process: set while an update order or a file
// synchronisation runs; the login waits for it and the main window does not close.
bool IsUpdateBusy();
void SetUpdateBusy(bool busy);
