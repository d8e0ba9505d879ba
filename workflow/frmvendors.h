#pragma once

// The network's vendors and each vendor's entities (orgboxes: offices, regions, adjusters)
// in a modal grid: adding, renaming and combining vendors; adding, editing, copying and
// combining entities through the orgbox editor; the links between entities (whom an entity
// manages, to whom it reports); and the vendor's organisation diagram.

#include "frame/frmeditgrid.h"
#include "workflow/frmeditorgbox.h"
#include "workflow/orgboxlinks.h"

#include <QPointer>

#include <functional>

class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

class TfrmVendors : public TfrmEditGrid
{
    Q_OBJECT
public:
    explicit TfrmVendors(QWidget *parent = nullptr);
    ~TfrmVendors() override;

    // The auto-created form "frmVendors"; owner decides its lifetime.
    static TfrmVendors *CreateAutoForm(QObject *owner);

    // The orgbox editor; none given: the program's "frmEditOrgbox". Not owned.
    void SetOrgboxEditor(TfrmEditOrgbox *editor) { m_editor = editor; }
    TfrmEditOrgbox *OrgboxEditor() const;

    // The rows of the selected vendor's diagram, read in one query.
    QStringList DiagramRows();
    // The links between the selected vendor's entities.
    QList<orgboxlinks::Link> VendorLinks();

    static QString RemoveLinkQuestion()
    {
        return QStringLiteral("Are you sure you want to delete this record?");
    }
    static QString BlankNameMessage() { return QStringLiteral("Vendor name can not be blank"); }
    static QString CopyPrefix() { return QStringLiteral("Copy Of "); }
    static constexpr int OrgboxNameWidth = 56;
    static constexpr int VendorNameWidth = 100;

    // --- Components -----------------------------------------------------------------------
    QLineEdit *wwIncrementalSearch1 = nullptr;
    QToolButton *btnDiagram = nullptr;
    QPushButton *btnCombineVendors = nullptr;
    QPushButton *btnAddVendor = nullptr;
    QPushButton *btntDeleteVendor = nullptr;
    QComboBox *cmbFilterOrgBox = nullptr;
    QLineEdit *wwIncrementalSearch2 = nullptr;
    QPushButton *btnCombineOrgboxes = nullptr;
    QPushButton *btnAddOrgbox = nullptr;
    QPushButton *btnDeleteOrgbox = nullptr;
    QPushButton *btnAddCopy = nullptr;
    data::DBGrid *GridOrgbox = nullptr;
    data::DBGrid *gridChildren = nullptr;
    data::DBGrid *gridParents = nullptr;
    QToolButton *RxSpeedButton1 = nullptr; // children: add
    QToolButton *RxSpeedButton2 = nullptr; // children: remove
    QToolButton *RxSpeedButton3 = nullptr; // parents: add
    QToolButton *RxSpeedButton4 = nullptr; // parents: remove
    QMenu *popOrgboxes = nullptr;

    net::Dataset *adsOrgBox = nullptr;
    net::Dataset *adsChildren = nullptr;
    net::Dataset *adsParents = nullptr;
    data::DataSource *dsOrgBox = nullptr;
    data::DataSource *dsChildren = nullptr;
    data::DataSource *dsParents = nullptr;

    // --- State ----------------------------------------------------------------------------
    QStringList OrgboxFilterNames;
    QStringList OrgboxFilterWheres;
    int LinkSide = 0; // of the open add-link menu: 0 children, 1 parents

public slots:
    void VendorGridDblClick();
    void btnDiagramClick();
    void btnCombineVendorsClick();
    void btnAddVendorClick();
    void cmbFilterOrgBoxChange();
    void btnCombineOrgboxesClick();
    void btnAddOrgboxClick();
    void btnAddCopyClick();
    void GridOrgboxDblClick();
    // Remembers the side (the button's tag) and shows the add-link menu under the button.
    void popOrgboxesPopup(int side);
    // Links the selected entity with the chosen one on the side of the open menu.
    void AddLinkTo(qint64 chosen);
    // Removes the current link of the side: 0 children, 1 parents.
    void RxSpeedButton2Click(int side);

protected:
    void BeforeFirstShow() override;
    void FormShow() override;
    void adsOrgBoxAfterPopulate();

private:
    // A merge of the selected row into another: the pick, the refusal of the row itself,
    // the question naming both sides (%1 the selected, %2 the picked), the procedure.
    struct TCombine
    {
        QString caption;
        QString sql;
        QString itself;
        QString question;
        QString procedure;
        QString keepParam;
        QString removeParam;
    };
    // Picks, asks and merges; the id of the row kept, 0 when nothing was merged.
    qint64 PickCombined(const TCombine &combine, qint64 selected, const QString &selectedName);

    void buildUi();
    QWidget *buildOrgboxPanel(QWidget *parent);
    QWidget *buildLinkSide(QWidget *parent, int side);
    // The type names of the data module's list (upper case), by id.
    QList<QPair<int, QString>> OrgboxTypes() const;
    // Visits every entity row of the vendor, whatever the filter shows.
    void ForEachOrgbox(const std::function<void(int row)> &visit);
    // Every entity of the vendor by id, whatever the filter shows.
    QHash<qint64, QString> OrgboxNames();
    bool currentVendor(qint64 &id, QString &name) const;
    bool currentOrgbox(qint64 &id, QString &name) const;
    void reopenOrgboxesAt(const QVariant &id);
    bool askName(const QString &caption, QString &name);
    void applyOrgboxFilter(int index);

    QPointer<TfrmEditOrgbox> m_editor;
};

// The form "frmVendors" once the program created it; null before.
TfrmVendors *frmVendors();

// The vendors window of the user's network, as the Tools menu and the Vendors tab open it;
// afterwards the car editor reads its vendor, adjuster and filing-entity lists again.
void RunVendorsWindow(QWidget *owner = nullptr);
