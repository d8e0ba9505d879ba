/*
 * Asks for the current password and a new one twice, and checks only the new one before the dialog
 * may close. TNewPasswordCheck holds the checks and their messages apart from the dialog. The
 * dialog's accept override runs them through FormClose, which warns, clears boxes and moves focus
 * on a failure. Execute returns both passwords to the caller when the dialog was accepted, and the
 * current password is not checked here.
 */
#include "frame/frmchangepassword.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

TNewPasswordCheck::Failure TNewPasswordCheck::Check(const QString &newPassword,
                                                    const QString &confirmation,
                                                    const QString &userName)
{
    // The checks run in this order and the first failing one wins, so an empty new password gives
    // Empty even when the confirmation differs.
    if (newPassword.isEmpty())
        return Empty;
    if (newPassword != confirmation)
        return NotConfirmed;
    // Case is ignored: for user "Admin", a new password "admin" gives SameAsUserName.
    if (newPassword.compare(userName, Qt::CaseInsensitive) == 0)
        return SameAsUserName;
    return None;
}

QString TNewPasswordCheck::Message(Failure failure)
{
    switch (failure) {
    case Empty:
        return QStringLiteral("Password cannot be empty");
    case NotConfirmed:
        return QStringLiteral("Password cannot be confirmed");
    case SameAsUserName:
        return QStringLiteral("Password cannot be the same as your Username");
    case None:
        break;
    }
    // None has no message, so it gives an empty string.
    return QString();
}

TfrmChangePassword::TfrmChangePassword(const QString &userName, QWidget *parent)
    : QDialog(parent), m_userName(userName)
{
    setObjectName(QStringLiteral("frmChangePassword"));
    buildUi();
}

void TfrmChangePassword::buildUi()
{
    setWindowTitle(QStringLiteral("Change Password"));
    setModal(true);

    auto makeBox = [this](const char *name) {
        auto *box = new QLineEdit(this);
        box->setObjectName(QLatin1String(name));
        box->setEchoMode(QLineEdit::Password);
        return box;
    };
    txtPassword0 = makeBox("txtPassword0");
    txtPassword1 = makeBox("txtPassword1");
    txtPassword2 = makeBox("txtPassword2");

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Enter current password:"), txtPassword0);
    form->addRow(QStringLiteral("Enter new password:"), txtPassword1);
    form->addRow(QStringLiteral("Confirm new password:"), txtPassword2);

    auto *buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmChangePassword::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TfrmChangePassword::reject);

    auto *column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(buttons);
    txtPassword0->setFocus();
}

bool TfrmChangePassword::FormClose()
{
    const TNewPasswordCheck::Failure failure =
        TNewPasswordCheck::Check(txtPassword1->text(), txtPassword2->text(), m_userName);
    if (failure == TNewPasswordCheck::None)
        return true;
    QMessageBox::warning(this, windowTitle(), TNewPasswordCheck::Message(failure));
    // An empty password clears the confirmation and focuses the new-password box. A mismatch keeps
    // the new password and clears only the confirmation. A password equal to the user name clears
    // both boxes.
    switch (failure) {
    case TNewPasswordCheck::Empty:
        txtPassword2->clear();
        txtPassword1->setFocus();
        break;
    case TNewPasswordCheck::NotConfirmed:
        txtPassword2->clear();
        txtPassword2->setFocus();
        break;
    case TNewPasswordCheck::SameAsUserName:
        txtPassword1->clear();
        txtPassword2->clear();
        txtPassword1->setFocus();
        break;
    case TNewPasswordCheck::None:
        break;
    }
    return false;
}

void TfrmChangePassword::accept()
{
    // Reached by Ok or by Enter, since Ok is the default button. The dialog stays open when
    // FormClose returns false.
    if (FormClose())
        QDialog::accept();
}

bool TfrmChangePassword::Execute(const QString &userName, QString &currentPassword,
                                 QString &newPassword, QWidget *parent)
{
    TfrmChangePassword dialog(userName, parent);
    // On cancel, both out strings are left as they were.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    currentPassword = dialog.txtPassword0->text();
    newPassword = dialog.txtPassword1->text();
    return true;
}
