#pragma once

// What the address book and the buyer book share: a network's look-up list on the edit
// grid, read for the logged-in user's network, with an incremental search box, a fresh
// key from the address book's sequence before every post, ZIP decode, the map search and
// a Cancel that keeps the edits.

#include "frame/frmeditgrid.h"

#include <QString>

class QFormLayout;
class QLineEdit;
class QPushButton;

class TfrmLookupBook : public TfrmEditGrid
{
    Q_OBJECT
public:
    explicit TfrmLookupBook(QWidget *parent = nullptr);
    ~TfrmLookupBook() override;

    // Shows the book for picking an entry and returns the dialog's modal result
    // (QDialog::Accepted: an entry was picked; the entry properties read it). The rows
    // are always those of the logged-in user's network, whatever networkId says.
    int ExecutePick(int networkId);

    // The picked (current) entry, each column as text.
    QString Address() const { return text("ADDRESS"); }
    QString City() const { return text("CITY"); }
    QString EntryName() const { return text("NAME"); }
    QString State() const { return text("STATE"); }
    QString Zip() const { return text("ZIP"); }
    QString PhoneBusiness() const { return text("PHONE_BUSINESS"); }

    // The column the search box searches (upper case).
    const QString &SearchField() const { return m_searchField; }

    // Both books draw their keys from the address book's sequence.
    static QString NewIdSql()
    {
        return QStringLiteral("select seq_pl_addressbook.nextval id\r\nfrom dual");
    }
    static QStringList CountySql();

    // --- Components -----------------------------------------------------------------------
    QLineEdit *IncSearch = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnZipDecode = nullptr;
    QPushButton *btnFindLocationZip = nullptr;
    QLineEdit *edName = nullptr;
    QLineEdit *edAddress = nullptr;
    QLineEdit *edCity = nullptr;
    QLineEdit *edState = nullptr;
    QLineEdit *edZip = nullptr;
    net::Dataset *adsNewId = nullptr;
    // The counties of a state; the buyer book carries it without opening it.
    net::Dataset *adsCounty = nullptr;

public slots:
    void GridTitleButtonClick(const QString &fieldName);
    void btnCancelClick();
    // Esc and the window's close button: the same as Cancel.
    void reject() override;
    void btnZipDecodeClick();
    void btnFindLocationZipClick();
    void IncSearchChange(const QString &text);

protected:
    // A grid column: field, title and width in characters; other fields are hidden.
    struct GridColumn
    {
        const char *field;
        const char *title;
        int width;
    };
    // The rows of the book's table (sql), the grid's columns and the form of the edit
    // panel's controls.
    void SetupMaster(const QString &table, const QList<GridColumn> &columns,
                     const QStringList &allFields);
    QLineEdit *lineEdit(const QString &name, const char *column, int maxLength);
    // The Zip edit with its decode and map buttons beside it.
    QWidget *zipRow();
    QString text(const char *column) const;

    void adsMasterBeforeOpen();
    void adsMasterBeforePost();
    virtual void adsMasterAfterInsert();
    // The decoded city, county and state go into the row in edit state.
    virtual void ApplyDecodedZip(const QString &city, const QString &county, const QString &state);
    void FormActivate() override;

    QFormLayout *formLeft = nullptr;
    QFormLayout *formRight = nullptr;

private:
    QString m_searchField = QStringLiteral("NAME");
};
