#pragma once

// The year, make and model search of the Locate window: a small dialog that asks for a year,
// part of a make and of a model, and whether only open cars and only sold cars count.

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;

class TfrmYearMakeModel : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmYearMakeModel(QWidget *parent = nullptr);

    // Runs a dialog of its own; on OK year, make and model (trimmed) and the two boxes are
    // written back. Returns mrOk or mrCancel (a closed window: 0).
    static int ExecuteYearMakeModel(QWidget *parent, QString &year, QString &make, QString &model,
                                    bool &activeOnly, bool &soldOnly);

    QLineEdit *txtYear = nullptr;
    QLineEdit *txtMake = nullptr;
    QLineEdit *txtModel = nullptr;
    QCheckBox *cbxActive = nullptr;
    QCheckBox *cbxSold = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    // OK with a year that is not four digits of a calendar year shows "Incorrect year." and
    // keeps the dialog open with the year focused.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildUi();
};
