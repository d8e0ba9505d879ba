#pragma once

// The car list window every car status tab derives from: the rows of one server view under
// the user's network clause and a chosen sub-filter, the current car's details and
// comments below the grid, and the re-read of one row after an edit.

#include "frame/frmmdichilddata.h"
#include "workflow/carlistsql.h"

#include <QStringList>

#include <functional>

class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolButton;
class TSecurity;
class TSubFilterMenuItem;
class TEmail;

class TfrmChildCarData : public TfrmMDIChildData
{
    Q_OBJECT
public:
    explicit TfrmChildCarData(QWidget *parent = nullptr);
    ~TfrmChildCarData() override;

    // --- The list statement --------------------------------------------------------------
    // The list's statement from its parts; adsMaster runs its text. Tabs set their own view
    // in the same shape.
    void SetListStatement(const carlist::TListStatement &statement);
    const carlist::TListStatement &ListStatement() const { return m_list; }
    // The view's row key and the field holding it (ID and ID in the car lists).
    carlist::RowKey RowKey{QStringLiteral("ID"), QStringLiteral("ID")};

    // When adsMaster has the parameter name, makes it a text macro holding text (a whole
    // SQL condition the program built); a missing parameter is skipped.
    void SetMacroParam(const QString &name, const QString &text);
    // A sub-filter item owned by the window: appended to parent, or else to popSubFilter.
    // "-" gives a separator. Without onClick the item runs SelectSubFilter.
    TSubFilterMenuItem *AddSubFilter(const QString &caption, const QString &condition,
                                     std::function<void()> onClick = {}, QMenu *parent = nullptr,
                                     const QString &hint = QString());
    void SelectSubFilter(TSubFilterMenuItem *item);

    // --- Operations the car lists override -------------------------------------------------
    virtual void ApplySearchByTag(int tag, const QString &value, const QString &value2);
    // Mail and fax (carlistmail.cpp). Recipient kinds: carlistmail::Kind, or an
    // application user's id. The query part of a mail link: subject and body, encoded.
    virtual QString GetMailQuery(int kind) const;
    virtual void UpdatePartnerTitleSent() {}
    // "(network_id = %d or origin_network_id = %d)" with the user's network id.
    virtual QString GetSecurityClause() const;
    // Groups the selected rows per recipient into MailRecipients.
    virtual void CollectMailRecipients(int kind);
    // The current car's web link; empty for networks without the site.
    virtual QString GetCarWebLink(int kind) const;
    virtual QString BuildCarWebLink(int kind) const;
    // The current row's mail or fax address for the kind; empty when there is none.
    virtual QString GetRecipientAddress(int kind) const;
    // Fills popSubFilter; here the one item "All".
    virtual void ResetSubFilters();
    virtual QString GetSearchSecurityClause() const;
    virtual QString GetMailSubject(int kind) const;
    virtual QString GetMailBody(int kind) const;
    virtual QString GetDocumentDomain() const { return QStringLiteral("CarPhotos"); }

    // The rules stored under "frmChildCarData" first, then those of the window's own name.
    bool ApplySecurity(TSecurity &security, int formMode);

    void RefreshCurrentRow() override;
    // The list filter on the key field (equal): only the row of that key shows, and
    // lblFilter names the filter until a click on it clears it.
    bool ApplyKeyFilter(const QString &keyText) override;
    void ClearKeyFilter();
    void LoadMainGridLayout() override;
    void ReopenDetail() override;
    void FormActivate() override;
    // "Delete car Control # 4, DEMO-0000004?" for one car, the number for several.
    QString DeleteQuestion(int count) const override;
    // The chosen sub-filter, unless it is one that shows every row.
    QString RecordCountLabel() const override;
    // "Delete <what> <code>, <name>?" for the current row, "Delete <count> <plural>?" for
    // several.
    QString NamedDeleteQuestion(int count, const QString &what, const QString &plural,
                                QStringView codeField, QStringView nameField) const;
    void actInvoicesExecute();

    // --- Components ------------------------------------------------------------------------
    QToolButton *btnSubFilter = nullptr;
    QMenu *popSubFilter = nullptr;
    QToolButton *btnFilter = nullptr;
    QMenu *PopMenu = nullptr;
    QLabel *lblFilter = nullptr;
    QSplitter *pnlSlide = nullptr; // the grid above, the bottom panel below its handle
    QWidget *pnlBottom = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QLabel *lblNeedsAttention = nullptr;
    QToolButton *btnInvoices = nullptr; // on the Details page
    // The invoices of the current car.
    QAction *actInvoices = nullptr;
    data::DBGrid *gridDetail = nullptr;
    net::Dataset *adsTracking = nullptr;
    data::DataSource *dsTracking = nullptr;
    // Mail and fax (carlistmail.cpp).
    QAction *actSendEmail = nullptr;
    QAction *actFAX = nullptr;
    QToolButton *btnEMail = nullptr;
    QToolButton *btnFAX = nullptr;
    QMenu *popMail = nullptr; // drop-down of btnEMail
    QMenu *popFax = nullptr;  // drop-down of btnFAX: the same recipients as faxes
    TEmail *Email1 = nullptr;

    // --- Mail and fax ------------------------------------------------------------------------
    // Opens a recipients menu: fax mode for popFax; adds the users on its first opening and
    // enables the kinds the current row has an address for.
    void popMailPopup(QMenu *menu);
    // A click on a recipients menu item: one message per recipient of the selected rows.
    void SendEmailClick(int kind, bool faxMode);
    // The mail link of the current row for the kind, opened by the desktop's mail program.
    void actSendEmailExecute(int kind);
    // Opens a mail link to an address shown on the detail page.
    void OpenMailLink(const QString &address);

    // --- State -------------------------------------------------------------------------------
    bool FaxMode = false;
    // The unfiltered select of a window that searches on the server (the Locate window).
    QString BaseSQL;
    int FilterMode = 0;
    QString FilterField;
    QString FilterValue;
    QString FilterValue2;
    QString FilterCaption;
    QStringList PrintColumns;
    bool AlternateShading = false;

    // The bottom panel's smallest height: only its handle shows.
    static constexpr int BottomMinSize = 17;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void adsMasterBeforeOpen() override;
    void adsMasterAfterOpen() override;

private:
    void buildCarUi();
    void buildMailUi(QHBoxLayout *top);
    void buildDetailPages();
    void adsDetailCalcFields(net::Dataset &d);
    void adsDetailAfterRead();
    QLabel *detailValue(const QString &field, QWidget *parent);

    carlist::TListStatement m_list;
};
