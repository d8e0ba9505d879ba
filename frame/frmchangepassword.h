#pragma once

// The dialog in which a logged-in user types the current and a new password; the new one is
// checked here, the current one by the server.

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

// The local rules for a new password; the message of the first rule broken, empty when
// none is. The comparison with the login name ignores letter case (a password that differs
// from the name only in case is as easy to guess).
struct TNewPasswordCheck
{
    enum Failure
    {
        None,
        Empty,         // "Password cannot be empty"
        NotConfirmed,  // "Password cannot be confirmed"
        SameAsUserName // "Password cannot be the same as your Username"
    };
    static Failure Check(const QString &newPassword, const QString &confirmation,
                         const QString &userName);
    static QString Message(Failure failure);
};

class TfrmChangePassword : public QDialog
{
    Q_OBJECT
public:
    // userName: the name typed at login, which the new password must not equal.
    explicit TfrmChangePassword(const QString &userName, QWidget *parent = nullptr);

    // Shows the dialog modally; true when it was closed with OK, with the current and new
    // password in the out parameters.
    static bool Execute(const QString &userName, QString &currentPassword, QString &newPassword,
                        QWidget *parent = nullptr);

    QLineEdit *txtPassword0 = nullptr;
    QLineEdit *txtPassword1 = nullptr;
    QLineEdit *txtPassword2 = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

    void accept() override;

private:
    void buildUi();
    // The checks run when the dialog is about to close with OK; false keeps it open.
    bool FormClose();

    QString m_userName;
};
