#pragma once

// The car list window every car status tab derives from: the rows of one server view under
// the user's network clause and a chosen sub-filter, the current car's details and
// comments below the grid, and the re-read of one row after an edit.

#include "frame/frmmdichilddata.h"
#include "platform/net/params.h"
#include "workflow/carlistsql.h"
#include "workflow/listfilter.h"

#include <QStringList>

#include <functional>

class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolButton;
class QUrl;
class TSecurity;
class TSubFilterMenuItem;
class TEmail;
namespace carlistmail {
struct MailRecipient;
}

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
    // Asks again before closing cars of which some are on legal hold; true to go on.
    bool ConfirmClosingHeldCars(const QList<qint64> &ids);
    // The other car lists read their rows again when they next come to the front (a car
    // changed here may belong to them now, or no longer).
    void MarkOtherListsStale();
    // ApplySearchByTag now, or once the rows being read are in.
    void SearchByTag(int tag, const QString &value, const QString &value2);
    // Mail and fax (carlistmail.cpp). Recipient kinds: carlistmail::Kind, or an
    // application user's id. The query part of a mail link: subject and body, encoded.
    virtual QString GetMailQuery(int kind) const;
    virtual void UpdatePartnerTitleSent() {}
    // "(network_id = %d or origin_network_id = %d)" with the user's network id.
    virtual QString GetSecurityClause() const;
    // Groups the selected rows per recipient into MailRecipients.
    virtual void CollectMailRecipients(int kind);
    // The current row's recipient for the kind in MailRecipients, found by its address or
    // added; null for a fax without a number (the car is told to the user as left out).
    carlistmail::MailRecipient *CurrentRowRecipient(int kind);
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
    // A locate file's car: the list filter on the field that holds the car's id (equal), so
    // only that car shows until a click on lblFilter clears the filter.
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

    // --- Search and list filter (carlistsearch.cpp) --------------------------------------------
    // The one entry that sets or clears the list filter. A value shorter than minLength
    // clears it with a message; caption, when given, names the filter instead of the
    // generated text. A list with BaseSQL reads the matching rows from the server, every
    // typed value bound; the others test the rows they hold.
    void ApplyListFilter(const QString &field, const QString &value, const QString &value2,
                         int mode, int minLength, const QString &caption = QString());
    // A condition the program built from its own pieces, its values in params (mode 14).
    void ApplyListCondition(const QString &condition, const net::Params &params,
                            const QString &caption);
    // Sets FilterCaption for the state given and returns the filter's server condition.
    listfilter::ServerCondition BuildFilterWhere(bool active);
    void ApplyFilterToDataset(bool active);
    // The local test of one row of adsMaster.
    bool adsMasterFilterRecord(net::Dataset &dataset) const;
    // A menu handler that shows what it throws as an error message instead of passing it on
    // (menu items outside ActionList1 have no dispatcher that does).
    std::function<void()> Guarded(std::function<void()> handler);
    // Adds a prompted search to the Find menu (or to parent): the item's tag is the
    // search's tag and its question's section.
    QAction *AddFindItem(const QString &name, const QString &caption, int tag,
                         QMenu *parent = nullptr);
    void itmCarIDClick(int tag, const QString &caption);
    void itmPoolNameClick();
    void itmCallDateClick(int tag, const QString &caption);
    void TextStatusContain1Click();
    void actFindLastAssignmentIDExecute();
    void actSameClaimNumberExecute();
    void actFindSelectedItemsExecute();
    void itmNeedsAttentionClick();

    // --- Car actions (carlistactions.cpp) ------------------------------------------------------
    void actAddToWatchExecute();
    void actDeleteWatchExecute();
    void actEditCommentsExecute();
    void actChangesHistoryExecute();
    void actClearNewNotesExecute();
    void actCloseCarExecute();
    void actSetLegalHoldExecute();
    void actClearLegalHoldExecute();
    void actSelectAllExecute();
    void actUnselectAllExecute();
    void actGotoWebExecute();
    void actChangeStatusExecute();
    void actMarkCompleteExecute();
    void actUnassignFromPoolExecute();
    void actTitleDateExecute(QAction *action);
    void actChecksExecute();
    void actChargesExecute();
    // Asks first; the server's change log records each deleted car with the reason that names
    // it (table, id and control number).
    void actDeleteExecute() override;
    // Hides the actions that work on cars (lists whose rows are not cars of any kind).
    void HideCarActions();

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
    // A click on a recipients menu item: one message per recipient of the selected rows. While
    // its messages are handed to the mail client (which may take a while), another send of
    // the window (from the accessibility bus or a timer; the keyboard and mouse wait) is
    // refused rather than run inside it.
    void SendEmailClick(int kind, bool faxMode);
    bool IsSendingMail() const { return m_sendingMail; }
    // The mail link of the current row for the kind, opened by the desktop's mail program.
    void actSendEmailExecute(int kind);
    // Opens a mail link to an address shown on the detail page.
    void OpenMailLink(const QString &address);

    // The Find menu's searches.
    QAction *itmNone = nullptr;
    QAction *actFindAssignmentID = nullptr;
    QAction *actFindLastAssignmentID = nullptr;
    QAction *actFindCarVIN = nullptr;
    QAction *actSameClaimNumber = nullptr;
    QAction *actFindSelectedItems = nullptr;
    QMenu *itmDates = nullptr;
    QMenu *itmStatus = nullptr;

    // The car actions, their buttons and menus.
    QAction *actAddToWatch = nullptr;
    QAction *actDeleteWatch = nullptr;
    QAction *actEditComments = nullptr;
    QAction *actChangesHistory = nullptr;
    QAction *actClearNewNotes = nullptr;
    QAction *actPrintLabel = nullptr;
    QAction *actSetHallowickCar = nullptr;
    QAction *actCloseCar = nullptr;
    QAction *actStartAuction = nullptr; // the auction entries, where the list offers them
    QAction *actAwardCar = nullptr;
    QAction *actSetLegalHold = nullptr;
    QAction *actClearLegalHold = nullptr;
    QAction *actSelectAll = nullptr;
    QAction *actUnselectAll = nullptr;
    QAction *actDocManagement = nullptr;
    QAction *actGotoWeb = nullptr;
    QAction *actChangeStatus = nullptr;
    QAction *actMarkComplete = nullptr;
    QAction *actResetStatus = nullptr;
    QAction *actUnassignFromPool = nullptr;
    QAction *actTitle = nullptr;
    QList<QAction *> TitleActions;  // tags 1 to 5
    QAction *actPrintWebView = nullptr;
    QAction *actPrintGrid = nullptr;
    QAction *actChecks = nullptr;
    QAction *actCharges = nullptr;
    QMenu *popTitle = nullptr;
    QMenu *itmReports = nullptr;
    QToolButton *btnWeb = nullptr;
    QToolButton *btnPrintCarPhotos = nullptr;
    QToolButton *btnAddWatch = nullptr;
    QToolButton *btnDelWatch = nullptr;
    QToolButton *btnComments = nullptr;
    QToolButton *btnPayment = nullptr;
    QToolButton *btnTitle = nullptr;
    QToolButton *btnPrintGrid = nullptr;
    QToolButton *btnChangeStatus = nullptr;
    QToolButton *btnMarkComplete = nullptr;
    QToolButton *btnUnassignFromPool = nullptr;
    QToolButton *btnScan = nullptr;

    // --- State -------------------------------------------------------------------------------
    bool FaxMode = false;
    bool m_sendingMail = false;
    // The unfiltered select of a window that searches on the server (the Locate window).
    QString BaseSQL;
    int FilterMode = 0;
    QString FilterField;
    QString FilterValue;
    QString FilterValue2;
    QString FilterCaption;
    // The values of a mode-14 condition.
    net::Params FilterParams;
    QStringList PrintColumns;
    bool AlternateShading = false;

    // The bottom panel's smallest height: only its handle shows.
    static constexpr int BottomMinSize = 17;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void adsMasterBeforeOpen() override;
    void adsMasterAfterOpen() override;

private:
    // Hands the link to the desktop's mail client; a failure is reported when the tool ends.
    void openMailLink(const QUrl &url);
    void buildFindMenu();
    void buildCarActions();
    void buildActionButtons();
    // The kind of the filter field's column, as adsMaster read it.
    listfilter::ColumnKind filterColumnKind() const;
    int &lastAssignmentId() const;
    void buildCarUi();
    void buildMailUi(QHBoxLayout *top);
    void buildDetailPages();
    void adsDetailCalcFields(net::Dataset &d);
    void adsDetailAfterRead();
    QLabel *detailValue(const QString &field, QWidget *parent);

    carlist::TListStatement m_list;
    // The filter's test, prepared once per filter.
    std::optional<listfilter::LocalTest> m_localTest;
};
