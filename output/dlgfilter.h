#pragma once

// The filter dialog: asks for a lookup value, a text, a text range, a date or a date range on
// the one page the caller chooses.

#include <QDialog>
#include <QString>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
namespace net {
class Dataset;
class IDataTransport;
} // namespace net

class TdlgFilter : public QDialog
{
    Q_OBJECT
public:
    // The pages, in page order.
    enum Kind
    {
        kLookupValue = 0,
        kLookupRange = 1,
        kValue = 2,
        kRange = 3,
        kDate = 4,
        kDateRange = 5,
        kKindCount = 6
    };

    // transport: the connection of the lookup (null: the data module's socket).
    explicit TdlgFilter(QWidget *parent = nullptr, net::IDataTransport *transport = nullptr);

    // The one dialog of the run, created at program start as dlgFilter and deleted with owner;
    // an owner that is a widget (the main window) is its parent, which it is centred on.
    static TdlgFilter *CreateAutoForm(QObject *owner);

    // Shows page kind and returns mrOk or mrCancel; value1 and value2 are the starting values
    // (the dates of kinds 4 and 5, in the short date format) and receive the results whichever
    // button closed the dialog. Kind 0 reads sql into the lookup unless it already holds it
    // (leading and trailing blanks ignored) and refresh is false; kinds 4 and 5 return the
    // dates formatted with dateFormat. Kind 1 only says "Not Implemented". A kind outside 0 to
    // 5 throws EAssertionFailed, a starting date that cannot be read EConvertError, a lookup
    // the server refuses its error, each before the dialog shows.
    int Execute(int kind, QString &value1, QString &value2, const QString &prompt,
                const QString &caption, const QString &sql, bool refresh,
                const QString &dateFormat);

    // Components.
    QTabWidget *pgMain = nullptr;
    QWidget *shtJobStatus = nullptr;
    QWidget *shtJobNumber = nullptr;
    QWidget *shtJobCity = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *tshDate = nullptr;
    QWidget *tshDateRange = nullptr;
    QLabel *lblLUValue = nullptr;
    QComboBox *cboLookupValue = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *txtJobCity = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label6 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QDateEdit *dtDate = nullptr;
    QDateEdit *dtFrom = nullptr;
    QDateEdit *dtTo = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    net::Dataset *adsLookupValue = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildUi();
    void showPage(int kind);
    void openLookup(const QString &sql, bool refresh);
    int showModal();
};

// The one filter dialog of the run (null until the program creates it).
extern TdlgFilter *dlgFilter;
