#pragma once

// The splash window: program name, version and server, shown from the start until shortly
// after the login; also the About box.

#include <QDialog>

class QLabel;
class QTimer;

class TfrmSplashBase : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmSplashBase(QWidget *parent = nullptr);
    ~TfrmSplashBase() override;

    // Creates a splash of the given kind, shows it modally as the About box and frees it.
    template <class Splash> static void ShowAbout(QWidget *parent = nullptr)
    {
        Splash about(parent);
        about.exec();
    }

    // "Host: <host>   -   Port: <port>".
    static QString ConnectionText(const QString &host, int port);

    QLabel *imgSplash = nullptr;
    QLabel *fclProgram = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblConnection = nullptr;
    QLabel *lblTagLine = nullptr;
    // Closes the splash 2.5 s after the login started it.
    QTimer *tmrClose = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    void tmrCloseTimer();
};

class TfrmSplash : public TfrmSplashBase
{
    Q_OBJECT
public:
    using TfrmSplashBase::TfrmSplashBase;
};
