#pragma once

// The label designer: the labels of a label type for the user's network, each designed on a
// label-map surface with an object inspector, or edited as legacy text; printed from a
// sample row of the type's query.

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QToolButton;
class TLabelMap;
class TLabelNode;
namespace data {
class DataSource;
class DBGrid;
} // namespace data
namespace net {
class Dataset;
class IDataTransport;
} // namespace net

class TfrmLabel : public QDialog
{
    Q_OBJECT
public:
    // transport: the connection of the datasets (null: the data module's socket).
    explicit TfrmLabel(qint64 assignmentId = 0, net::IDataTransport *transport = nullptr,
                       QWidget *parent = nullptr);
    ~TfrmLabel() override;

    // Components.
    QComboBox *cmbLabelType = nullptr;
    data::DBGrid *wwDBGrid1 = nullptr;
    QLineEdit *txtLabelName = nullptr;
    QListWidget *lsbLabelFields = nullptr;
    QPushButton *btnAdd = nullptr;
    QPushButton *btnDelete = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnPrint = nullptr;
    QPushButton *btnOk = nullptr;
    QScrollArea *scrlBox = nullptr;
    TLabelMap *LabelMap = nullptr;
    QGroupBox *gbInspector = nullptr;
    QWidget *pnlInspector = nullptr;
    QLineEdit *txtCaption = nullptr;
    QLineEdit *txtPicture = nullptr;
    QComboBox *cbPrintAs = nullptr;
    QFontComboBox *txtFontName = nullptr;
    QSpinBox *txtFontSize = nullptr;
    QToolButton *btnBold = nullptr;
    QToolButton *btnItalic = nullptr;
    QToolButton *btnUnderline = nullptr;
    QToolButton *btnLeft = nullptr;
    QToolButton *btnCenter = nullptr;
    QToolButton *btnRight = nullptr;
    QToolButton *btnTop = nullptr;
    QToolButton *btnVCenter = nullptr;
    QToolButton *btnBottom = nullptr;
    QCheckBox *cbxFrame = nullptr;
    QSpinBox *txtBack = nullptr;
    QPlainTextEdit *memLabelText = nullptr;
    QCheckBox *cbxSkipBlankLines = nullptr;
    QMenu *mnuPopup = nullptr;
    QAction *itmBringToFront = nullptr;
    QAction *itmSendToBack = nullptr;
    QAction *itmDelete = nullptr;

    net::Dataset *adsLabelType = nullptr;
    net::Dataset *adsLabel = nullptr;
    net::Dataset *qrySample = nullptr;
    data::DataSource *dsLabel = nullptr;

    qint64 LabelTypeId() const { return m_labelTypeId; }
    qint64 NetworkId() const { return m_networkId; }
    TLabelNode *SelectedNode() const { return m_selectedNode; }
    // True while the current label shows as a label map (false: legacy text).
    bool MapMode() const { return m_mapMode; }

    // Closing (Ok, the window's close button, Escape) asks about pending changes first.
    void reject() override;

    // Reads the network's id and the label types; the first type is chosen.
    void OpenData();

    // Handlers.
    void cmbLabelTypeChange();
    void btnAddClick();
    void btnDeleteClick();
    void btnSaveClick();
    void btnCancelClick();
    void btnPrintClick();
    void lsbLabelFieldsDblClick();

    // A field dropped at pos of the surface: a new node there, kept on the label's page.
    void DropField(const QPoint &pos, const QString &text);
    static constexpr int kNewNodeWidth = 100;
    static constexpr int kNewNodeHeight = 40;

protected:
    void showEvent(QShowEvent *event) override;
    // Drops on the scroll box around the surface.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    void buildInspector();
    void LabelNodeSelect(TLabelNode *node, bool selected);
    void FillInspector();
    void LabelMapChanged();
    void adsLabelAfterScroll();
    void adsLabelBeforePost();
    void adsLabelNewRecord();
    void UpdateButtons();
    // "Do you want to save your changes?" while the row is edited; false when it could not
    // be saved.
    bool AskPendingChanges();
    void ShowError(const QString &text);
    // Runs a handler; its errors are shown to the user.
    void Guard(const std::function<void()> &handler);

    qint64 m_assignmentId = 0;
    qint64 m_labelTypeId = 0;
    qint64 m_networkId = 0;
    TLabelNode *m_selectedNode = nullptr;
    bool m_mapMode = true;
    bool m_filling = false;
    bool m_opened = false;
    bool m_keepMap = false;    // the surface is not reloaded from the row (a first label begun)
    bool m_loadingMap = false; // the surface is being loaded from the row
};

// Creates the designer without a current car, shows it modally and frees it.
void ShowLabelDesigner(QWidget *parent = nullptr);
