#pragma once

// The pick dialogs over an SQL lookup of ID and NAME: one row (TfrmIDSelect), one row and a
// date range (TfrmVendorDateSelect), and also a sort field (TfrmVendorDateSelectAndSort).

#include <QDateTime>
#include <QDialog>
#include <QString>

class QComboBox;
class QDateEdit;
class QFormLayout;
class QLabel;
class QPushButton;
namespace net {
class Dataset;
class IDataTransport;
} // namespace net

class TfrmIDSelect : public QDialog
{
    Q_OBJECT
public:
    // transport: the connection of the lookup (null: the data module's socket).
    explicit TfrmIDSelect(net::IDataTransport *transport = nullptr, QWidget *parent = nullptr);

    // Lets the user pick a row of sql (columns ID and NAME). Returns the row's ID (0 when the
    // key is not a number) with its NAME in name; 0 when cancelled, name left as it was. An
    // SQL error of the lookup is thrown before the dialog shows.
    static qint64 Execute(const QString &caption, const QString &sql, QString &name);

    // Components.
    QLabel *Label1 = nullptr;
    QComboBox *cmbID = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    net::Dataset *adsMaster = nullptr;

protected:
    // Sets the caption, reads the lookup and clears the choice.
    void Prepare(const QString &caption, const QString &sql);
    // Shows the dialog modally; mrOk or mrCancel.
    int ShowModal();
    // The chosen row's ID (0 when it is not a number) and NAME.
    qint64 ChosenId() const;
    QString ChosenName() const;

    // The rows of the dialog, for the dialogs built on this one.
    QFormLayout *m_rows = nullptr;
};

class TfrmVendorDateSelect : public TfrmIDSelect
{
    Q_OBJECT
public:
    explicit TfrmVendorDateSelect(net::IDataTransport *transport = nullptr,
                                  QWidget *parent = nullptr);

    // As TfrmIDSelect, with the pickers starting at startDate and endDate. Returns mrOk or
    // mrCancel; only OK writes id, name and the dates back. OK with no row chosen is not
    // taken: the dialog asks for the choice ("Please select a <choice>.") and stays open.
    static int Execute(const QString &caption, const QString &sql, qint64 &id, QString &name,
                       QDateTime &startDate, QDateTime &endDate,
                       const QString &choice = QStringLiteral("vendor"));

    QDateEdit *txtStartDate = nullptr;
    QDateEdit *txtEndDate = nullptr;

    void done(int result) override;

protected:
    // What the list offers, named in the question for a choice ("vendor").
    QString m_choice = QStringLiteral("vendor");

    void SetDates(const QDateTime &startDate, const QDateTime &endDate);
    void TakeChoice(qint64 &id, QString &name, QDateTime &startDate, QDateTime &endDate) const;
};

class TfrmVendorDateSelectAndSort : public TfrmVendorDateSelect
{
    Q_OBJECT
public:
    explicit TfrmVendorDateSelectAndSort(net::IDataTransport *transport = nullptr,
                                         QWidget *parent = nullptr);

    // As TfrmVendorDateSelect; sortFields is the comma text of the sort choices (the first is
    // preselected) and receives the chosen one on OK.
    static int Execute(const QString &caption, const QString &sql, QString &sortFields, qint64 &id,
                       QString &name, QDateTime &startDate, QDateTime &endDate);

    QComboBox *txtSortBy = nullptr;
};
