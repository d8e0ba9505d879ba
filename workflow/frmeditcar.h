#pragma once

// The car editor: the modal dialog in which staff create a car and edit every column of
// it, on the one-row edit dialog base. Besides the bound controls it decodes VINs and ZIP
// codes, builds the damage text from the damage flags, keeps the vendor, adjuster and
// filing-entity lists those of the car's origin network, and validates the car before OK
// posts it.

#include "frame/frmeditdata.h"
#include "workflow/carphotos.h"

#include <QHash>
#include <QList>
#include <QMargins>
#include <QPalette>
#include <QPointer>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;
class TCarPhotosPage;
class TfrmLookupBook;

namespace data {
class DBDateEdit;
class LookupComboBinding;
}
namespace net {
class Dataset;
}
namespace wire {
struct Param;
}

class TfrmEditCar : public TfrmEditData
{
    Q_OBJECT
public:
    explicit TfrmEditCar(QWidget *parent = nullptr);
    ~TfrmEditCar() override;

    // The auto-created form "frmEditCar"; owner decides its lifetime.
    static TfrmEditCar *CreateAutoForm(QObject *owner);

    // A new car is handled by the user's own network.
    int Execute(const QVariant &key, bool isNew) override;
    // A new car is handled by handlerNetworkId ("Add For...").
    int ExecuteForNetwork(const QVariant &key, qint64 handlerNetworkId, bool isNew);

    // What the editor says once the car is saved when the server did not answer the
    // duplicate-VIN check (reason: the server's text).
    static QString VinNotCheckedText(const QString &reason)
    {
        return QStringLiteral("Whether another car has the same VIN could not be checked: "
                              "%1\nThe car was saved without that check.")
            .arg(reason);
    }

    // Set once the vendors window was used: every later opening reloads the adjusters and
    // filing entities.
    bool VendorsChanged = false;

    // Runs the orgbox editor for a new orgbox of the vendor and type (3 adjuster, 1 filing
    // entity) and returns its key, null when the user cancelled. Unset: the "+" buttons
    // check their preconditions and stop.
    std::function<QVariant(qint64 vendorId, const QString &vendorName, int orgboxType)> AddOrgbox;
    // Runs the checks, invoices or charges grid for the car (after the edits were posted).
    // Unset: nothing is shown.
    std::function<void(const QString &grid, qint64 carId)> RunMoneyGrid;

    // The claims-site import for the car's claim number, its files downloaded into the work
    // folder given; nullopt when the user cancelled. Unset: its button is disabled.
    std::function<std::optional<carphotos::TClaimsImportResult>(const QString &claimNumber,
                                                                const QString &workFolder)>
        ClaimsImport;
    // Takes over what the claims-site import downloaded (the photos page's rules).
    void TakeClaimsImport(const carphotos::TClaimsImportResult &result);

    // The car's private folder of this opening (fetched files, imported files).
    QString CacheFolder() const { return m_cacheFolder; }

    // The handler network a new car receives.
    qint64 HandlerNetworkId() const { return m_handlerNetworkId; }

    // The datasets.
    net::Dataset *adsVendor = nullptr;
    net::Dataset *adsAdjuster = nullptr;
    net::Dataset *adsFilingEntity = nullptr;
    net::Dataset *adsNetworks = nullptr;
    net::Dataset *adsTitleCode = nullptr;
    net::Dataset *adsDisposition = nullptr;
    net::Dataset *adsPool = nullptr;
    net::Dataset *adsPoolPictures = nullptr;
    net::Dataset *adsBuyers = nullptr;

    // --- Actions (the buttons' handlers) ------------------------------------------------
    void btnDecodeVinClick();
    void btnDecodeZipClick(bool buyer);
    void btnDamageTextClick();
    void btnAddAdjusterClick();
    void btnAddFilingEntityClick();
    void btnMapClick(bool buyer);
    void btnAddressBookClick();
    void btnBuyersListClick();
    void btnAddToAddressBookClick();
    void btnAddToBuyersListClick();
    void btnMoneyClick(const QString &grid);
    void btnTitleApplicationClick();
    void chkActualMileageClick();
    void chkNotActualMileageClick();
    void chkMileageExceedsClick();
    void cmbBuyerNameCloseUp();
    void btnClaimsImportClick();

    void setVisible(bool visible) override;

protected:
    void BeforeFirstShow() override;
    void OpenData() override;
    void InitNewRecord() override;
    bool Validate() override;
    // The photos page deletes what the posted car no longer names, or takes back what a
    // cancelled opening uploaded.
    void PostOrCancel(int modalResult) override;
    QString ConflictText() const override
    {
        return QStringLiteral("Someone else changed the car while you were editing it.");
    }
    // Changed files the user opened are offered for storing back.
    void AfterClose() override;
    // The car as stored, read again (also after a refused save): the damage groups follow
    // the ticks it brings.
    void RefreshData() override;
    void FormActivate() override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    // Sizes the dialog to its pages, within the free area of its screen less the window
    // frame, so that its frame (with OK and Cancel) fits inside that area.
    void fitToScreen();
    // Fits the dialog again once, when the window manager's real frame is known.
    void settle();
    QWidget *buildCarInfo(QWidget *page);
    QWidget *buildDamages();
    QWidget *buildLocation();
    QWidget *buildPoolBuyer();
    QWidget *buildTitle();
    QLineEdit *lineEdit(const QString &name, const char *column, bool focusColour = true);
    data::DBDateEdit *dateEdit(const QString &name, const char *column, bool focusColour = true);
    QCheckBox *checkBox(const QString &name, const QString &caption, const char *column);
    QPushButton *button(const QString &name, const QString &caption);
    void trackFocus(QWidget *widget);
    // Runs the book's pick and, when an entry was picked, copy.
    void pickFromBook(TfrmLookupBook *book, const std::function<void()> &copy);

    void openLookups();
    void masterFilled();
    void syncVendorCursor();
    void updateDamageGroups();
    void applyVinAnswer(const QList<wire::Param> &answer);
    void setField(const char *column, const QVariant &value);
    QVariant fieldValue(const char *column) const;
    // Whether the network's book (nw_address_book or nw_buyers) already holds the car's name
    // and address under the columns that start with prefix ("LOCATION_", "BUYER_"), any case.
    bool bookHoldsEntry(const QString &table, const QString &prefix) const;
    bool isOwnOrigin() const;
    // Asks the server whether another car has the VIN when this editing brought it (a new
    // car's VIN, a changed one) and, when one has, the user whether to save all the same;
    // true when the user said No. A check the server refuses or cannot make refuses nothing:
    // its reason is kept and said once the car is saved.
    bool DuplicateVinRefused();
    // A vendor or adjuster chosen: the adjuster and filing entity that are not among those
    // of the choice are cleared, so that the lists show what the car will store.
    void vendorChosen();
    void adjusterChosen();
    // Whether the adjuster and filing entity are among those the lists offer for the vendor
    // and adjuster chosen (checked when this editing changed one of the three).
    bool adjusterFitsVendor() const;
    bool filingEntityFitsAdjuster() const;

    qint64 m_handlerNetworkId = 0;
    bool m_lookupsOpen = false;
    QString m_cacheFolder;
    // The VIN the car had when the editor read it (empty for a new car): the duplicate check
    // is asked only for another one.
    QString m_vinAsRead;
    // Why the server did not check the VIN at the last OK; said once the car is saved.
    QString m_vinNotChecked;
    bool m_fitted = false;
    bool m_settling = false;
    QMargins m_frame;
    QPointer<QWidget> m_focused;
    QPalette m_savedPalette;

public:
    // Components, by objectName.
    QTabWidget *pcMain = nullptr;
    QWidget *tsCarInfo = nullptr;
    QWidget *tsPhotos = nullptr;
    TCarPhotosPage *pgPhotos = nullptr;
    QTabWidget *pcDetails = nullptr;
    QLineEdit *edtCtrlNum = nullptr;
    QComboBox *lcbHandler = nullptr;
    QComboBox *lcbVendor = nullptr;
    QComboBox *lcbAdjuster = nullptr;
    QComboBox *lcbFilingEntity = nullptr;
    QPushButton *btnAddAdjuster = nullptr;
    QPushButton *btnAddFilingEntity = nullptr;
    QLineEdit *edtVin = nullptr;
    QPushButton *btnDecodeVin = nullptr;
    QCheckBox *chkActualMileage = nullptr;
    QCheckBox *chkNotActualMileage = nullptr;
    QCheckBox *chkMileageExceeds = nullptr;
    QPushButton *btnClaimsImport = nullptr;
    QCheckBox *chkCollision = nullptr;
    QCheckBox *chkFire = nullptr;
    QCheckBox *chkWater = nullptr;
    QGroupBox *gbCollision = nullptr;
    QGroupBox *gbFire = nullptr;
    QGroupBox *gbFlood = nullptr;
    QComboBox *lcbPrimaryDamage = nullptr;
    QComboBox *lcbSecondaryDamage = nullptr;
    QPushButton *btnDamageText = nullptr;
    QLineEdit *edtLocationAddress = nullptr;
    QLineEdit *edtLocationCity = nullptr;
    QLineEdit *edtLocationState = nullptr;
    QLineEdit *edtLocationZip = nullptr;
    QPushButton *btnLocationZip = nullptr;
    QLineEdit *edtBuyerAddress = nullptr;
    QLineEdit *edtBuyerCity = nullptr;
    QLineEdit *edtBuyerState = nullptr;
    QLineEdit *edtBuyerZip = nullptr;
    QPushButton *btnBuyerZip = nullptr;
    QComboBox *cmbBuyerName = nullptr;
    QComboBox *lcbDisposition = nullptr;
    QComboBox *lcbTitleCode = nullptr;
};

// The form "frmEditCar" once the program created it; null before.
TfrmEditCar *frmEditCar();

// Registers the workflow's auto-created forms with the form order through its register
// function (RegisterFormFactory), which lives above this library.
void RegisterWorkflowForms(
    const std::function<void(const QString &, std::function<QObject *(QObject *)>)>
        &registerFactory);
