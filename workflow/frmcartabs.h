#pragma once

// The main window's status tabs: one car list window per stage of a car's life, and the
// lists of checks, invoices, vendors and pools. Each tab names its view, its sub-filters
// and its columns; which car is in which tab is decided by the server's views.

#include "workflow/frmnotcardata.h"

#include <QDate>

#include <functional>
#include <optional>

class QAction;
class QToolButton;
class TfrmMainBase;

namespace data {
class DBGrid;
}
class TLoginHandler;

namespace cartabs {

// A column of a tab's default layout: field, width in characters, title (the field's name
// when empty), shown as a check box ticked by 1.
struct Column
{
    const char *field;
    int width;
    const char *title = "";
    bool checkBox = false;
};

// Shows exactly the columns in the given order, with their widths and titles; other fields
// are hidden. A saved layout of the user applied afterwards overrides it.
void applyColumns(TfrmChildCarData &window, const QList<Column> &columns);
// The columns' titles and widths as the grid shows them before the first rows.
QList<data::GridColumnLayout> pendingColumns(const data::DBGrid &grid, const QList<Column> &columns);

// Names of the check and invoice types of these lists; empty for another type.
QString checkTypeName(const QVariant &type);
QString invoiceTypeName(const QVariant &type);

}  // namespace cartabs

// A status tab with its own default column list.
class TfrmCarTab : public TfrmChildCarData
{
    Q_OBJECT
public:
    using TfrmChildCarData::TfrmChildCarData;
    void LoadMainGridLayout() override;
    QList<data::GridColumnLayout> DefaultColumnLayout() const override;

protected:
    QList<cartabs::Column> DefaultColumns;
};

class TfrmNewAssignment : public TfrmCarTab
{
    Q_OBJECT
public:
    explicit TfrmNewAssignment(QWidget *parent = nullptr);
    void LoadMainGridLayout() override;

    // The handler networks this network may give a new car to, and itself.
    net::Dataset *adsNetworkRelationship = nullptr;
    QMenu *itmAddFor = nullptr;
    QAction *actAssignToPool = nullptr;

    QToolButton *btnAssignToPool = nullptr;

    // The car editor's run for a new car handled by the given network; true when it
    // ended with OK. By default the edit form (the car editor) runs.
    std::function<bool(qint64 networkId)> ExecuteForNetwork;
    // The assign-to-pool dialog for the car with the given id and control number; true
    // when the car went to a pool. By default frmAssignToPool.
    std::function<bool(qint64 carId, const QVariant &ctrlNum)> AssignToPool;
    // After the file-begin label: the assignment reports and the fax to the chosen pool.
    // By default the network's copy printed and the pool's faxed from the list's Email1.
    std::function<void(qint64 carId, const QVariant &ctrlNum)> SendAssignmentToPool;

    void AddForNetwork(qint64 networkId);
    void actAssignToPoolExecute();

private:
    void loadAddForItems();
    bool m_addForLoaded = false;
};

class TfrmNeedsPickup : public TfrmCarTab
{
    Q_OBJECT
public:
    explicit TfrmNeedsPickup(QWidget *parent = nullptr);

    QAction *actMarkAsPickedUp = nullptr;
    QToolButton *btnMarkAsPickedUp = nullptr;
    // Asks for the pickup date: no value on Cancel. By default the filter dialog in its
    // date form, "Select Pickup Date", preset to today.
    std::function<std::optional<QDate>()> AskPickupDate;
    // The pool mail of the selected cars with their assignment reports attached, for the
    // recipient kind. By default poolauction::CollectPoolMail; when unset, the list's own
    // mail (the cars' links) is collected instead.
    std::function<void(int kind)> CollectPoolMail;

    void actMarkAsPickedUpExecute();
    void CollectMailRecipients(int kind) override;
};

class TfrmActive : public TfrmCarTab
{
    Q_OBJECT
public:
    explicit TfrmActive(QWidget *parent = nullptr);
};

class TfrmTitles : public TfrmCarTab
{
    Q_OBJECT
public:
    explicit TfrmTitles(QWidget *parent = nullptr);
};

class TfrmUnAwarded : public TfrmCarTab
{
    Q_OBJECT
public:
    explicit TfrmUnAwarded(QWidget *parent = nullptr);
};

class TfrmLive : public TfrmCarTab
{
    Q_OBJECT
public:
    explicit TfrmLive(QWidget *parent = nullptr);
};

class TfrmLegalHold : public TfrmCarTab
{
    Q_OBJECT
public:
    explicit TfrmLegalHold(QWidget *parent = nullptr);
};

// The base of the checks and invoices lists: ID is the car's id, the row's own key is
// CHECK_ID or INVOICE_ID; the list opens on "Active".
class TfrmMoneyTab : public TfrmNotCarData
{
    Q_OBJECT
public:
    TfrmMoneyTab(QWidget *parent, const QString &rowKeyField);
    void ResetSubFilters() override;
    // Edit opens the row's car.
    QString EditKeyFieldName() const override { return QStringLiteral("ID"); }
    void LoadMainGridLayout() override;
    QList<data::GridColumnLayout> DefaultColumnLayout() const override;
    // The number search of the list (NumberSearchTag): the row's own number, equal.
    void ApplySearchByTag(int tag, const QString &value, const QString &value2) override;

protected:
    QList<cartabs::Column> DefaultColumns;
    int NumberSearchTag = 0;
};

class TfrmChecks : public TfrmMoneyTab
{
    Q_OBJECT
public:
    explicit TfrmChecks(QWidget *parent = nullptr);
};

class TfrmInvoices : public TfrmMoneyTab
{
    Q_OBJECT
public:
    explicit TfrmInvoices(QWidget *parent = nullptr);
};

// The pools of the user's own network (the Vendors and the Pools tab show the same rows).
class TfrmPoolList : public TfrmNotCarData
{
    Q_OBJECT
public:
    TfrmPoolList(QWidget *parent, const QString &name, const QString &caption);
    QString GetSecurityClause() const override;
    void LoadMainGridLayout() override;
    QList<data::GridColumnLayout> DefaultColumnLayout() const override;
    // "Delete pool ABC, Pool Name?" for one pool, the number for several.
    QString DeleteQuestion(int count) const override;
    // "Code..." (9001) and "Name..." (9000): the pool's code or name contains the text.
    void ApplySearchByTag(int tag, const QString &value, const QString &value2) override;
};

class TfrmVendorsGrid : public TfrmPoolList
{
    Q_OBJECT
public:
    explicit TfrmVendorsGrid(QWidget *parent = nullptr);

    // "Vendors...": the vendors window with their entities, links and diagrams.
    QAction *actVendors = nullptr;
};

class TfrmPoolsGrid : public TfrmPoolList
{
    Q_OBJECT
public:
    explicit TfrmPoolsGrid(QWidget *parent = nullptr);
};

// The instance names and factories of the tabs, in the order of the form table.
struct TCarTabFactory
{
    const char *instanceName;
    std::function<TfrmChildCarData *()> create;
};
QList<TCarTabFactory> CarTabFactories();

// Registers every tab through registerFactory (instance name, factory taking the forms'
// owner); a created tab is added to the main window that mainWindow gives at that time.
using TRegisterFormFactory =
    std::function<void(const QString &instanceName, std::function<QObject *(QObject *owner)> factory)>;
void RegisterCarTabs(const TRegisterFormFactory &registerFactory,
                     const std::function<TfrmMainBase *()> &mainWindow);

// The login fills the tab bar, which brings up the first tab's list, before it counts the
// user as logged in; that list then stays closed, as selecting the tab again changes
// nothing. After the first login this opens the list of the selected tab when it is not
// open yet.
void OpenSelectedTabAfterLogin(TLoginHandler *login, TfrmMainBase *main);
