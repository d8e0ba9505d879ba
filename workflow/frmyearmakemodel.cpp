/*
 * Builds the year, make and model filter dialog and runs it modally through ExecuteYearMakeModel,
 * which copies the trimmed texts and both check boxes back to the caller only when the result is
 * mrOk. done() sits between the buttons and the close: it checks the year with
 * listfilter::isValidYear and keeps the dialog open on a bad one. The caller therefore never gets
 * an mrOk result with a year that check rejects.
 */
#include "workflow/frmyearmakemodel.h"

#include "frame/frmeditmessages.h"
#include "output/pickdialogs.h"
#include "workflow/listfilter.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmYearMakeModel::TfrmYearMakeModel(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmYearMakeModel"));
    setWindowTitle(QStringLiteral("Filter by Year, Make and Model"));
    buildUi();
}

void TfrmYearMakeModel::buildUi()
{
    auto *column = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    const auto edit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    txtYear = edit("txtYear");
    txtMake = edit("txtMake");
    txtModel = edit("txtModel");
    form->addRow(QStringLiteral("Year"), txtYear);
    form->addRow(QStringLiteral("Make"), txtMake);
    form->addRow(QStringLiteral("Model"), txtModel);
    column->addLayout(form);
    cbxActive = new QCheckBox(QStringLiteral("Active Only"), this);
    cbxActive->setObjectName(QStringLiteral("cbxActive"));
    // Active Only starts checked and Sold Only unchecked. A fresh dialog is built on each
    // ExecuteYearMakeModel call, so earlier choices are not carried over.
    cbxActive->setChecked(true);
    cbxSold = new QCheckBox(QStringLiteral("Sold Only"), this);
    cbxSold->setObjectName(QStringLiteral("cbxSold"));
    column->addWidget(cbxActive);
    column->addWidget(cbxSold);
    const pick::OkCancel buttons =
        pick::AddOkCancel(this, column, QStringLiteral("btnOK"), QStringLiteral("btnCancel"));
    btnOK = buttons.ok;
    btnCancel = buttons.cancel;
    // Wide enough for its caption in the title bar (with the window's buttons beside it).
    QFont titleFont = font();
    titleFont.setBold(true);
    const QFontMetrics title(titleFont);
    // The bold title's advance plus ten line heights leaves room for the title bar's buttons; for
    // example, a 300-pixel title with a 16-pixel line gives a minimum width of 460.
    setMinimumWidth(title.horizontalAdvance(windowTitle()) + 10 * title.height());
}

void TfrmYearMakeModel::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    txtYear->setFocus();
}

void TfrmYearMakeModel::done(int result)
{
    // Only mrOk is checked, so Cancel or closing the window ends the dialog even with a bad year.
    // Returning without calling QDialog::done keeps exec() running.
    if (result == mrOk && !listfilter::isValidYear(txtYear->text())) {
        formMessages().error(this, windowTitle(), QStringLiteral("Incorrect year."));
        txtYear->setFocus();
        txtYear->selectAll();
        return;
    }
    QDialog::done(result);
}

int TfrmYearMakeModel::ExecuteYearMakeModel(QWidget *parent, QString &year, QString &make,
                                            QString &model, bool &activeOnly, bool &soldOnly)
{
    TfrmYearMakeModel dialog(parent);
    const int result = dialog.exec();
    if (result == mrOk) {
        year = dialog.txtYear->text().trimmed();
        make = dialog.txtMake->text().trimmed();
        model = dialog.txtModel->text().trimmed();
        activeOnly = dialog.cbxActive->isChecked();
        soldOnly = dialog.cbxSold->isChecked();
    }
    return result;
}
