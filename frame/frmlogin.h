#pragma once

// The login dialog: login domain, user name and password, shown under the splash before the
// program's windows exist.

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmLoginBase : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmLoginBase(QWidget *parent = nullptr);
    ~TfrmLoginBase() override;

    using Factory = std::function<std::unique_ptr<TfrmLoginBase>()>;
    // Shows a dialog made by create modally, under the splash when one is given, with the
    // values remembered for the current server; again (after a refused login) keeps the
    // domain and user name typed last instead, with an empty password that has the focus.
    // The typed values go to the connection settings whatever the result; after OK the
    // domain and user name are remembered. True for OK.
    static bool Execute(const Factory &create, QWidget *splash, bool again = false);

    QLabel *imgBackground = nullptr;
    QLabel *lblDomain = nullptr;
    QLabel *lblUser = nullptr;
    QLabel *lblPassword = nullptr;
    QComboBox *cboDomain = nullptr;
    QLineEdit *txtUser = nullptr;
    QLineEdit *txtPassword = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

    // Under the splash, as wide as it.
    void placeUnder(const QWidget *splash);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildUi();
};

class TfrmLogin : public TfrmLoginBase
{
    Q_OBJECT
public:
    using TfrmLoginBase::TfrmLoginBase;
};
