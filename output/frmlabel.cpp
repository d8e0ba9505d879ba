/*
 * A label designer dialog. It lists the label types, and for the chosen type it shows that type's
 * labels in a grid. The label's MACRO text is edited in one of two ways: as plain text in a memo,
 * or, when IsLabelMapText recognises it, on a page-sized design surface with an inspector for the
 * selected element. Reading starts after the first show. Each change of type asks about pending
 * edits, then reopens the label dataset filtered by type and network. Surface edits are put into
 * the row as soon as they happen, and a length check runs again before posting. Handlers run
 * inside Guard, which turns thrown errors into message boxes.
 */
#include "output/frmlabel.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/ucl/texts.h"
#include "frame/ucl/widgets.h"
#include "output/labelnodes.h"
#include "output/labelprint.h"
#include "output/pickdialogs.h"
#include "platform/data/bindings.h"
#include "platform/data/datasource.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The field list: a drag carries the item's text, which the label map takes as a caption.
class TFieldList : public QListWidget
{
public:
    using QListWidget::QListWidget;

protected:
    // Offering only plain text matches the hasText checks in eventFilter.
    QStringList mimeTypes() const override { return {QStringLiteral("text/plain")}; }
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override
    {
        auto *data = new QMimeData;
        if (!items.isEmpty())
            data->setText(items.first()->text());
        return data;
    }
};

// These are checkable tool buttons, used for the style and alignment toggles of the inspector.
QToolButton *toggle(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setCheckable(true);
    return button;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // Without auto-default, pressing Enter in the name or inspector fields does not trigger Add or
    // another dialog button.
    b->setAutoDefault(false);
    return b;
}

} // namespace

TfrmLabel::TfrmLabel(qint64 assignmentId, net::IDataTransport *transport, QWidget *parent)
    : QDialog(parent), m_assignmentId(assignmentId)
{
    setObjectName(QStringLiteral("frmLabel"));
    setWindowTitle(QStringLiteral("Labels"));
    // A null transport falls back to the looked-up one, and all three datasets share it.
    net::IDataTransport *link = transport ? transport : pick::LookupTransport();

    adsLabelType = new net::Dataset(link, this);
    adsLabelType->setObjectName(QStringLiteral("adsLabelType"));
    adsLabelType->setReadOnly(true);
    adsLabelType->setSql(QStringLiteral("select * from nw_label_type "));

    adsLabel = new net::Dataset(link, this);
    adsLabel->setObjectName(QStringLiteral("adsLabel"));
    adsLabel->setSql(QStringLiteral(
        "select * from nw_label where label_type_id = :ID and network_id = :pool_id"));
    adsLabel->setUpdateTableName(QStringLiteral("NW_LABEL"));
    adsLabel->setKeyFields(QStringLiteral("ID"));
    // Scrolling, opening, cancelling and deleting all rerun adsLabelAfterScroll, so the mode and
    // surface follow the row that is now current.
    adsLabel->onAfterScroll = [this](net::Dataset &) { adsLabelAfterScroll(); };
    adsLabel->onAfterOpen = [this](net::Dataset &) { adsLabelAfterScroll(); };
    adsLabel->onBeforePost = [this](net::Dataset &) { adsLabelBeforePost(); };
    adsLabel->onNewRecord = [this](net::Dataset &) { adsLabelNewRecord(); };
    adsLabel->onAfterCancel = [this](net::Dataset &) { adsLabelAfterScroll(); };
    adsLabel->onAfterDelete = [this](net::Dataset &) { adsLabelAfterScroll(); };

    qrySample = new net::Dataset(link, this);
    qrySample->setObjectName(QStringLiteral("qrySample"));
    qrySample->setReadOnly(true);

    dsLabel = new data::DataSource(adsLabel, this);
    dsLabel->setObjectName(QStringLiteral("dsLabel"));
    connect(dsLabel, &data::DataSource::errorOccurred, this, &TfrmLabel::ShowError);

    buildUi();
    // Add, Delete, Save and Cancel follow every state change of the dataset.
    connect(adsLabel, &net::Dataset::stateChanged, this, [this] { UpdateButtons(); });
    UpdateButtons();
}

TfrmLabel::~TfrmLabel()
{
    // The surface's nodes call back into the window while they go.
    LabelMap->OnNodeSelect = nullptr;
}

void TfrmLabel::buildUi()
{
    resize(1280, 760);
    // The lists keep a column of their own; the design surface takes the rest.
    auto *pnlLeft = new QWidget(this);
    pnlLeft->setObjectName(QStringLiteral("pnlLeft"));
    pnlLeft->setMaximumWidth(340);
    auto *left = new QVBoxLayout(pnlLeft);
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(new QLabel(QStringLiteral("Label Type"), this));
    cmbLabelType = new QComboBox(this);
    cmbLabelType->setObjectName(QStringLiteral("cmbLabelType"));
    connect(cmbLabelType, &QComboBox::currentIndexChanged, this,
            [this] { Guard([this] { cmbLabelTypeChange(); }); });
    left->addWidget(cmbLabelType);

    wwDBGrid1 = new data::DBGrid(this);
    wwDBGrid1->setObjectName(QStringLiteral("wwDBGrid1"));
    wwDBGrid1->setDataSource(dsLabel);
    left->addWidget(wwDBGrid1, 2);

    // The grid shows the names; the name of the current label is typed here.
    auto *nameRow = new QFormLayout;
    txtLabelName = new QLineEdit(this);
    txtLabelName->setObjectName(QStringLiteral("txtLabelName"));
    txtLabelName->setMaxLength(50);
    new data::LineEditBinding(dsLabel, QStringLiteral("NAME"), txtLabelName);
    nameRow->addRow(QStringLiteral("Label Name"), txtLabelName);
    left->addLayout(nameRow);

    left->addWidget(new QLabel(QStringLiteral("Fields"), this));
    lsbLabelFields = new TFieldList(this);
    lsbLabelFields->setObjectName(QStringLiteral("lsbLabelFields"));
    lsbLabelFields->setDragEnabled(true);
    lsbLabelFields->setDragDropMode(QAbstractItemView::DragOnly);
    connect(lsbLabelFields, &QListWidget::itemDoubleClicked, this,
            [this] { Guard([this] { lsbLabelFieldsDblClick(); }); });
    left->addWidget(lsbLabelFields, 3);

    auto *buttons = new QHBoxLayout;
    btnAdd = button(this, "btnAdd", QStringLiteral("Add"));
    btnDelete = button(this, "btnDelete", QStringLiteral("Delete"));
    btnSave = button(this, "btnSave", QStringLiteral("Save"));
    btnCancel = button(this, "btnCancel", QStringLiteral("Cancel"));
    btnPrint = button(this, "btnPrint", QStringLiteral("Print"));
    btnOk = button(this, "btnOk", QStringLiteral("Ok"));
    for (QPushButton *b : {btnAdd, btnDelete, btnSave, btnCancel, btnPrint, btnOk})
        buttons->addWidget(b);
    connect(btnAdd, &QPushButton::clicked, this, [this] { Guard([this] { btnAddClick(); }); });
    connect(btnDelete, &QPushButton::clicked, this,
            [this] { Guard([this] { btnDeleteClick(); }); });
    connect(btnSave, &QPushButton::clicked, this, [this] { Guard([this] { btnSaveClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this,
            [this] { Guard([this] { btnCancelClick(); }); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { Guard([this] { btnPrintClick(); }); });
    // close runs reject through QDialog's close handling, so Ok also asks about unsaved changes.
    connect(btnOk, &QPushButton::clicked, this, &QDialog::close);
    // Index 4 lies after Cancel, which pushes Print and Ok to the right edge.
    buttons->insertStretch(4, 1);

    scrlBox = new QScrollArea(this);
    scrlBox->setObjectName(QStringLiteral("scrlBox"));
    // The window colour around the label's page, which the surface shows in white.
    scrlBox->setBackgroundRole(QPalette::Window);
    // The surface keeps its page size and scrolls, instead of being stretched to the viewport.
    scrlBox->setWidgetResizable(false);
    LabelMap = new TLabelMap;
    // The surface is the label's page: what lies on it prints, and nothing else does.
    LabelMap->SetPageSize(
        LabelPageSize(QDir(TdmMain::GetReportsFolder()).filePath(kLabelTemplate)));
    scrlBox->setWidget(LabelMap);
    // A field dropped beside or below the page lands on its nearest part.
    scrlBox->viewport()->setAcceptDrops(true);
    // Drops that land on the viewport outside the page are handled by eventFilter.
    scrlBox->viewport()->installEventFilter(this);
    LabelMap->OnNodeSelect = [this](TLabelNode *node, bool selected) {
        LabelNodeSelect(node, selected);
    };
    connect(LabelMap, &TLabelMap::changed, this, &TfrmLabel::LabelMapChanged);
    connect(LabelMap, &TLabelMap::textDropped, this,
            [this](const QPoint &pos, const QString &text) { DropField(pos, text); });

    mnuPopup = new QMenu(this);
    mnuPopup->setObjectName(QStringLiteral("mnuPopup"));
    itmBringToFront = mnuPopup->addAction(QStringLiteral("Bring To Front"));
    itmBringToFront->setObjectName(QStringLiteral("itmBringToFront"));
    itmSendToBack = mnuPopup->addAction(QStringLiteral("Send To Back"));
    itmSendToBack->setObjectName(QStringLiteral("itmSendToBack"));
    itmDelete = mnuPopup->addAction(QStringLiteral("Delete"));
    itmDelete->setObjectName(QStringLiteral("itmDelete"));
    LabelMap->NodePopup = mnuPopup;
    auto popupNode = [this] {
        // The menu acts on the node that was right-clicked if there is one, and otherwise on the
        // selected node.
        return LabelMap->PopupNode ? LabelMap->PopupNode : m_selectedNode;
    };
    connect(itmBringToFront, &QAction::triggered, this, [this, popupNode] {
        if (TLabelNode *node = popupNode())
            LabelMap->BringToFront(node);
    });
    connect(itmSendToBack, &QAction::triggered, this, [this, popupNode] {
        if (TLabelNode *node = popupNode())
            LabelMap->SendToBack(node);
    });
    connect(itmDelete, &QAction::triggered, this, [this, popupNode] {
        if (TLabelNode *node = popupNode())
            LabelMap->DeleteNode(node);
    });

    memLabelText = new QPlainTextEdit(this);
    memLabelText->setObjectName(QStringLiteral("memLabelText"));
    // A fixed-width font keeps the columns of a text label lined up as they print.
    memLabelText->setFont(QFont(QStringLiteral("Courier New"), 10));
    new data::PlainTextBinding(dsLabel, QStringLiteral("MACRO"), memLabelText);
    cbxSkipBlankLines = new QCheckBox(QStringLiteral("Skip Blank Lines"), this);
    cbxSkipBlankLines->setObjectName(QStringLiteral("cbxSkipBlankLines"));
    new data::CheckBoxBinding(dsLabel, QStringLiteral("SKIP_BLANK_LINES"), cbxSkipBlankLines,
                              QStringLiteral("1"), QStringLiteral("0"));

    buildInspector();

    auto *designRow = new QHBoxLayout;
    designRow->addWidget(scrlBox, 1);
    designRow->addWidget(gbInspector);
    auto *right = new QVBoxLayout;
    right->addLayout(designRow, 1);
    right->addWidget(memLabelText, 1);
    right->addWidget(cbxSkipBlankLines);

    auto *columns = new QHBoxLayout;
    columns->addWidget(pnlLeft);
    columns->addLayout(right, 1);
    auto *top = new QVBoxLayout(this);
    top->addLayout(columns, 1);
    top->addLayout(buttons);

    // All three stay hidden until adsLabelAfterScroll picks a mode, and the inspector until a node
    // is selected.
    memLabelText->hide();
    cbxSkipBlankLines->hide();
    pnlInspector->hide();
}

void TfrmLabel::buildInspector()
{
    gbInspector = new QGroupBox(QStringLiteral(" Object Inspector "), this);
    gbInspector->setObjectName(QStringLiteral("gbInspector"));
    gbInspector->setFixedWidth(310);
    auto *outer = new QVBoxLayout(gbInspector);
    pnlInspector = new QWidget(gbInspector);
    pnlInspector->setObjectName(QStringLiteral("pnlInspector"));
    outer->addWidget(pnlInspector);
    outer->addStretch(1);
    auto *form = new QFormLayout(pnlInspector);
    form->setContentsMargins(0, 0, 0, 0);

    txtCaption = new QLineEdit(pnlInspector);
    txtCaption->setObjectName(QStringLiteral("txtCaption"));
    form->addRow(QStringLiteral("Caption"), txtCaption);
    txtPicture = new QLineEdit(pnlInspector);
    txtPicture->setObjectName(QStringLiteral("txtPicture"));
    form->addRow(QStringLiteral("Picture"), txtPicture);
    cbPrintAs = new QComboBox(pnlInspector);
    cbPrintAs->setObjectName(QStringLiteral("cbPrintAs"));
    cbPrintAs->addItems({QStringLiteral("Text"), QStringLiteral("Barcode"),
                         QStringLiteral("PostNet")});
    form->addRow(QStringLiteral("Print As"), cbPrintAs);
    txtFontName = new QFontComboBox(pnlInspector);
    txtFontName->setObjectName(QStringLiteral("txtFontName"));
    txtFontName->setEditable(true);
    form->addRow(QStringLiteral("Font"), txtFontName);
    txtFontSize = new QSpinBox(pnlInspector);
    txtFontSize->setObjectName(QStringLiteral("txtFontSize"));
    // The spin box accepts 6 to 72 points, moving 2 points per step.
    txtFontSize->setRange(6, 72);
    txtFontSize->setSingleStep(2);
    txtFontSize->setValue(10);
    form->addRow(QStringLiteral("Size"), txtFontSize);

    auto *styles = new QHBoxLayout;
    btnBold = toggle(pnlInspector, "btnBold", QStringLiteral("B"));
    btnItalic = toggle(pnlInspector, "btnItalic", QStringLiteral("I"));
    btnUnderline = toggle(pnlInspector, "btnUnderline", QStringLiteral("U"));
    for (QToolButton *b : {btnBold, btnItalic, btnUnderline})
        styles->addWidget(b);
    styles->addStretch(1);
    form->addRow(QStringLiteral("Style"), styles);

    auto *alignRow = new QHBoxLayout;
    btnLeft = toggle(pnlInspector, "btnLeft", QStringLiteral("Left"));
    btnCenter = toggle(pnlInspector, "btnCenter", QStringLiteral("Center"));
    btnRight = toggle(pnlInspector, "btnRight", QStringLiteral("Right"));
    auto *alignGroup = new QButtonGroup(pnlInspector);
    // These ids are the Alignment values that FillInspector checks: 0 left, 1 right, 2 centre.
    alignGroup->addButton(btnLeft, 0);
    alignGroup->addButton(btnRight, 1);
    alignGroup->addButton(btnCenter, 2);
    for (QToolButton *b : {btnLeft, btnCenter, btnRight})
        alignRow->addWidget(b);
    form->addRow(QStringLiteral("Align"), alignRow);

    auto *layoutRow = new QHBoxLayout;
    btnTop = toggle(pnlInspector, "btnTop", QStringLiteral("Top"));
    btnVCenter = toggle(pnlInspector, "btnVCenter", QStringLiteral("Middle"));
    btnBottom = toggle(pnlInspector, "btnBottom", QStringLiteral("Bottom"));
    auto *layoutGroup = new QButtonGroup(pnlInspector);
    layoutGroup->addButton(btnTop, 0);
    layoutGroup->addButton(btnVCenter, 1);
    layoutGroup->addButton(btnBottom, 2);
    for (QToolButton *b : {btnTop, btnVCenter, btnBottom})
        layoutRow->addWidget(b);
    form->addRow(QStringLiteral("Layout"), layoutRow);

    cbxFrame = new QCheckBox(QStringLiteral("Frame"), pnlInspector);
    cbxFrame->setObjectName(QStringLiteral("cbxFrame"));
    form->addRow(cbxFrame);
    txtBack = new QSpinBox(pnlInspector);
    txtBack->setObjectName(QStringLiteral("txtBack"));
    txtBack->setRange(0, 100);
    form->addRow(QStringLiteral("Background Fill (%)"), txtBack);

    // Each control writes its value straight into the selected node.
    auto write = [this](const std::function<void(TLabelNode *)> &apply) {
        // m_filling stops FillInspector's own setValue, setChecked and setCurrentIndex calls from
        // writing back into the node. Those signals fire on programmatic changes too, unlike
        // textEdited and idClicked.
        if (!m_filling && m_selectedNode)
            apply(m_selectedNode);
    };
    connect(txtCaption, &QLineEdit::textEdited, this,
            [write](const QString &t) { write([&](TLabelNode *n) { n->SetCaption(t); }); });
    connect(txtPicture, &QLineEdit::textEdited, this,
            [write](const QString &t) { write([&](TLabelNode *n) { n->SetPicture(t); }); });
    connect(cbPrintAs, &QComboBox::currentIndexChanged, this,
            [write](int i) { write([&](TLabelNode *n) { n->SetPrintType(i); }); });
    connect(txtFontName, &QFontComboBox::currentTextChanged, this, [write](const QString &t) {
        write([&](TLabelNode *n) { n->SetFontName(t); });
    });
    connect(txtFontSize, &QSpinBox::valueChanged, this,
            [write](int v) { write([&](TLabelNode *n) { n->SetFontSize(v); }); });
    connect(btnBold, &QToolButton::toggled, this,
            [write](bool on) { write([&](TLabelNode *n) { n->SetBold(on); }); });
    connect(btnItalic, &QToolButton::toggled, this,
            [write](bool on) { write([&](TLabelNode *n) { n->SetItalic(on); }); });
    connect(btnUnderline, &QToolButton::toggled, this,
            [write](bool on) { write([&](TLabelNode *n) { n->SetUnderline(on); }); });
    connect(alignGroup, &QButtonGroup::idClicked, this,
            [write](int id) { write([&](TLabelNode *n) { n->SetAlignment(id); }); });
    connect(layoutGroup, &QButtonGroup::idClicked, this,
            [write](int id) { write([&](TLabelNode *n) { n->SetLayout(id); }); });
    connect(cbxFrame, &QCheckBox::toggled, this,
            [write](bool on) { write([&](TLabelNode *n) { n->SetFrame(on); }); });
    connect(txtBack, &QSpinBox::valueChanged, this,
            [write](int v) { write([&](TLabelNode *n) { n->SetBackgroundFill(v); }); });
}

void TfrmLabel::DropField(const QPoint &pos, const QString &text)
{
    Guard([&] {
        // The new element is given the fixed new-node size. The drop point is brought onto the
        // page before the element is added at it.
        const QPoint at = LabelMap->PlaceOnPage(pos, QSize(kNewNodeWidth, kNewNodeHeight));
        AddNode(LabelMap, at.x(), at.y(), text);
    });
}

bool TfrmLabel::eventFilter(QObject *watched, QEvent *event)
{
    // In text mode, drops are left to the default handling.
    if (watched == scrlBox->viewport() && m_mapMode) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (drag->mimeData()->hasText()) {
                // Accepting both enter and move is needed for Qt to deliver the Drop that follows.
                drag->acceptProposedAction();
                return true;
            }
            break;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            if (!drop->mimeData()->hasText())
                break;
            drop->acceptProposedAction();
            // The viewport position is mapped into the surface's coordinates, so it can be
            // negative or beyond the page when the drop lands outside it.
            DropField(LabelMap->mapFrom(scrlBox->viewport(), drop->position().toPoint()),
                      drop->mimeData()->text());
            return true;
        }
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmLabel::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_opened) {
        m_opened = true;
        // Reading waits for the server, which must not run inside Qt's show.
        QMetaObject::invokeMethod(this, [this] { Guard([this] { OpenData(); }); },
                                  Qt::QueuedConnection);
    }
}

void TfrmLabel::OpenData()
{
    // Set here as well, so a direct call also keeps showEvent from scheduling a second read.
    m_opened = true;
    const ucl::WaitCursor wait;
    m_networkId = qvUser().NetworkID;
    // The current row of the main network query, when there is one, overrides the user's own
    // network.
    if (TdmMain *dm = dmMain(); dm && dm->qryNetwork && dm->qryNetwork->isActive() &&
                                !dm->qryNetwork->isEmpty())
        m_networkId = dm->qryNetwork->fieldByName(u"ID").asInteger();
    adsLabelType->close();
    adsLabelType->open();
    // The blocker keeps each addItem from firing a type change; one explicit call follows once the
    // list is full. With no types, adsLabel stays closed and UpdateButtons leaves every button
    // disabled.
    const QSignalBlocker block(cmbLabelType);
    cmbLabelType->clear();
    for (adsLabelType->first(); !adsLabelType->eof(); adsLabelType->next())
        cmbLabelType->addItem(adsLabelType->fieldByName(u"NAME").asString(),
                              adsLabelType->fieldByName(u"ID").asInteger());
    if (cmbLabelType->count() > 0) {
        cmbLabelType->setCurrentIndex(0);
        cmbLabelTypeChange();
    }
}

void TfrmLabel::cmbLabelTypeChange()
{
    try {
        // This runs while m_labelTypeId still names the old type, so a "Yes" posts the edited
        // label under that type before the dataset is reopened.
        AskPendingChanges();
    } catch (...) {
        // The label could not be saved: the window stays on its type with the changes.
        const QSignalBlocker block(cmbLabelType);
        cmbLabelType->setCurrentIndex(cmbLabelType->findData(m_labelTypeId));
        throw;
    }
    const ucl::WaitCursor wait;
    m_labelTypeId = cmbLabelType->currentData().toLongLong();
    adsLabel->close();
    adsLabel->setParam(QStringLiteral("ID"), m_labelTypeId, net::FieldType::Integer);
    adsLabel->setParam(QStringLiteral("pool_id"), m_networkId, net::FieldType::Integer);
    adsLabel->open();
    lsbLabelFields->clear();
    // locate also moves the type dataset to the chosen type, so Print later reads QUERY_TEXT from
    // the same row.
    if (adsLabelType->locate(QStringLiteral("ID"), m_labelTypeId))
        lsbLabelFields->addItems(
            ucl::FromCommaText(adsLabelType->fieldByName(u"FIELD_LIST").asString()));
    wwDBGrid1->setColumnTitle(QStringLiteral("NAME"), QStringLiteral("Label Name"));
    for (const net::Field *f : adsLabel->fields())
        wwDBGrid1->setColumnVisible(f->name(), f->name().compare(u"NAME", Qt::CaseInsensitive) == 0);
    UpdateButtons();
}

void TfrmLabel::adsLabelAfterScroll()
{
    if (!adsLabel->isActive())
        return;
    const QString macro =
        adsLabel->isEmpty() && adsLabel->state() == net::Dataset::State::Browse
            ? QString()
            : adsLabel->fieldByName(u"MACRO").asString();
    m_mapMode = IsLabelMapText(macro);
    scrlBox->setVisible(m_mapMode);
    gbInspector->setVisible(m_mapMode);
    memLabelText->setVisible(!m_mapMode);
    cbxSkipBlankLines->setVisible(!m_mapMode);
    // A first label begun on the surface keeps what the surface holds.
    if (m_mapMode && !m_keepMap) {
        m_loadingMap = true;
        LoadLabelMap(LabelMap, macro);
        LabelMap->ClearSelection();
        m_loadingMap = false;
    }
    UpdateButtons();
}

void TfrmLabel::adsLabelNewRecord()
{
    adsLabel->fieldByName(u"SKIP_BLANK_LINES").setAsInteger(1);
    // The new row gets the network and type that the query filters on, so it stays in the list
    // after posting.
    adsLabel->fieldByName(u"NETWORK_ID").setAsInteger(m_networkId);
    adsLabel->fieldByName(u"LABEL_TYPE_ID").setAsInteger(m_labelTypeId);
}

void TfrmLabel::adsLabelBeforePost()
{
    // The field would cut a longer text short, and a cut label map is a broken one.
    net::Field &macro = adsLabel->fieldByName(u"MACRO");
    const QString text = m_mapMode ? SaveLabelMap(LabelMap) : memLabelText->toPlainText();
    // A size of zero or less is taken as no limit. For example, a 4100-character map against a
    // 4000-character field throws, and the Guard around Save or the pending-change question shows
    // the message.
    const int limit = macro.size();
    if (limit > 0 && text.size() > limit)
        throw ELabelError(QStringLiteral("The label is too long to be saved: it takes %1 "
                                         "characters, and a label holds at most %2. Remove "
                                         "elements or shorten their texts.")
                              .arg(text.size())
                              .arg(limit));
    // In text mode, the memo's binding already holds MACRO.
    if (m_mapMode)
        macro.setAsString(text);
}

void TfrmLabel::LabelMapChanged()
{
    // A change on the surface is a change of the label: the row is edited, so Save, Cancel
    // and the pending-change question see it.
    if (!m_mapMode || !adsLabel->isActive() || m_loadingMap)
        return;
    if (adsLabel->state() == net::Dataset::State::Browse) {
        if (adsLabel->isEmpty()) {
            // The type has no label yet: what is put on the surface begins its first one,
            // which Save, Cancel and the pending-change question then know.
            const QString text = SaveLabelMap(LabelMap);
            // m_keepMap stops the scroll handling that append triggers from reloading the surface
            // from the new, empty row.
            m_keepMap = true;
            try {
                adsLabel->append();
            } catch (...) {
                m_keepMap = false;
                throw;
            }
            m_keepMap = false;
            adsLabel->fieldByName(u"MACRO").setAsString(text);
        } else {
            adsLabel->edit();
        }
    }
    try {
        const QString text = SaveLabelMap(LabelMap);
        net::Field &macro = adsLabel->fieldByName(u"MACRO");
        // A text too long for the label stays out of the row; Save says so.
        if (macro.size() <= 0 || text.size() <= macro.size())
            macro.setAsString(text);
    } catch (const ELabelError &e) {
        ShowError(e.message());
    }
    UpdateButtons();
}

void TfrmLabel::LabelNodeSelect(TLabelNode *node, bool selected)
{
    if (selected)
        m_selectedNode = node;
    else if (m_selectedNode == node)
        m_selectedNode = nullptr;
    FillInspector();
}

void TfrmLabel::FillInspector()
{
    pnlInspector->setVisible(m_selectedNode != nullptr);
    if (!m_selectedNode)
        return;
    m_filling = true;
    const TLabelElement e = m_selectedNode->Element();
    txtCaption->setText(e.Caption);
    txtPicture->setText(e.Picture);
    cbxFrame->setChecked(e.Frame);
    txtFontName->setCurrentText(e.FontName);
    txtFontSize->setValue(e.FontSize);
    txtBack->setValue(e.BackgroundFill);
    btnBold->setChecked(e.Bold);
    btnItalic->setChecked(e.Italic);
    btnUnderline->setChecked(e.Underline);
    btnLeft->setChecked(e.Alignment == 0);
    btnRight->setChecked(e.Alignment == 1);
    btnCenter->setChecked(e.Alignment == 2);
    btnTop->setChecked(e.Layout == 0);
    btnVCenter->setChecked(e.Layout == 1);
    btnBottom->setChecked(e.Layout == 2);
    // An out-of-range print type shows as Text (below 0) or PostNet (above 2) in the combo, and
    // the node itself is not changed.
    cbPrintAs->setCurrentIndex(std::clamp(e.PrintType, 0, 2));
    m_filling = false;
}

void TfrmLabel::UpdateButtons()
{
    const net::Dataset::State state = adsLabel->state();
    const bool editing =
        state == net::Dataset::State::Edit || state == net::Dataset::State::Insert;
    const bool open = adsLabel->isActive();
    // Add needs an open dataset in Browse state. Delete also needs a row, and Save and Cancel only
    // make sense while editing.
    btnAdd->setEnabled(open && !editing);
    btnDelete->setEnabled(open && !editing && !adsLabel->isEmpty());
    btnSave->setEnabled(editing);
    btnCancel->setEnabled(editing);
}

void TfrmLabel::btnAddClick()
{
    adsLabel->append();
    // Called directly so the mode and surface are set from the new row straight away.
    adsLabelAfterScroll();
    txtLabelName->setFocus();
}

void TfrmLabel::btnDeleteClick()
{
    if (!adsLabel->isActive() || adsLabel->isEmpty())
        return;
    if (QMessageBox::question(this, windowTitle(),
                              QStringLiteral("Are you sure you want to delete this label?"),
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        adsLabel->deleteRecord();
}

void TfrmLabel::btnSaveClick()
{
    const net::Dataset::State state = adsLabel->state();
    if (state == net::Dataset::State::Edit || state == net::Dataset::State::Insert)
        adsLabel->post();
}

void TfrmLabel::btnCancelClick()
{
    const net::Dataset::State state = adsLabel->state();
    // Outside Edit or Insert there is nothing to cancel, and in map mode the surface is still
    // reloaded.
    if (state == net::Dataset::State::Edit || state == net::Dataset::State::Insert)
        adsLabel->cancel();
    if (m_mapMode)
        adsLabelAfterScroll();
}

// Returns at once when nothing is being edited. "Yes" posts and "No" cancels, and a failed post
// reaches callers only as the exception from post.
bool TfrmLabel::AskPendingChanges()
{
    const net::Dataset::State state = adsLabel->state();
    if (state != net::Dataset::State::Edit && state != net::Dataset::State::Insert)
        return true;
    if (QMessageBox::question(this, windowTitle(), QStringLiteral("Do you want to save your changes?"),
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
        adsLabel->post();
    } else {
        adsLabel->cancel();
    }
    return true;
}

void TfrmLabel::btnPrintClick()
{
    const ucl::WaitCursor wait;
    QString query;
    // The query comes from the current type's QUERY_TEXT. With no type found it stays empty, and
    // printing goes ahead with the dataset closed.
    if (adsLabelType->locate(QStringLiteral("ID"), m_labelTypeId))
        query = adsLabelType->fieldByName(u"QUERY_TEXT").asString();
    qrySample->close();
    qrySample->setSql(query);
    if (!query.trimmed().isEmpty()) {
        if (qrySample->hasParam(u"network_id"))
            qrySample->setParam(QStringLiteral("network_id"), m_networkId,
                                net::FieldType::Integer);
        // The assignment macro restricts the rows to one id, for example " id = 42 " for
        // assignment 42, or to "1=1", meaning all rows, when the assignment is 0.
        if (qrySample->hasParam(u"assignment"))
            qrySample->setMacro(QStringLiteral("assignment"),
                                m_assignmentId != 0
                                    ? QStringLiteral(" id = %1 ").arg(m_assignmentId)
                                    : QStringLiteral("1=1"));
        qrySample->open();
        // Without a row the label would print its fields blank.
        if (qrySample->isEmpty())
            throw ELabelError(QStringLiteral("The query of this label type returns no row to "
                                             "print the label from: no label was printed."));
    }
    if (m_mapMode) {
        PrintLabelMap(qrySample, SaveLabelMap(LabelMap), kLabelPrinterUsage,
                      QDir(TdmMain::GetReportsFolder()).filePath(kLabelTemplate));
    } else {
        // In text mode, each memo line is one printed line, and blank lines are dropped when the
        // box is checked.
        PrintTextLabel(qrySample, memLabelText->toPlainText().split(u'\n'),
                       cbxSkipBlankLines->isChecked(), kLabelPort);
    }
}

void TfrmLabel::lsbLabelFieldsDblClick()
{
    const QListWidgetItem *item = lsbLabelFields->currentItem();
    if (!item)
        return;
    if (m_mapMode) {
        // In map mode, the field becomes a new element at the page's top-left corner.
        AddNode(LabelMap, 0, 0, item->text());
        return;
    }
    // In text mode there must be a row to insert into, either an existing one or one being added.
    if (!adsLabel->isActive() || (adsLabel->isEmpty() &&
                                  adsLabel->state() == net::Dataset::State::Browse))
        return;
    memLabelText->textCursor().insertText(item->text());
    // The row is put into Edit so the inserted text is saved or cancelled along with it.
    if (adsLabel->state() == net::Dataset::State::Browse)
        adsLabel->edit();
    adsLabel->fieldByName(u"MACRO").setAsString(memLabelText->toPlainText());
}

void TfrmLabel::reject()
{
    bool asked = false;
    // If AskPendingChanges throws, Guard shows the error and asked stays false.
    Guard([&] {
        AskPendingChanges();
        asked = true;
    });
    // A label that could not be saved keeps the window open with the changes.
    if (asked)
        QDialog::reject();
}

void TfrmLabel::ShowError(const QString &text)
{
    QMessageBox::warning(this, windowTitle(), text);
}

// Handlers run through here. net::Abort is swallowed without a message, ELabelError and standard
// exceptions are shown, and any other type propagates.
void TfrmLabel::Guard(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const net::Abort &) {
    } catch (const ELabelError &e) {
        ShowError(e.message());
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

void ShowLabelDesigner(QWidget *parent)
{
    // Assignment 0 makes Print use all rows of the query, and the null transport selects the
    // looked-up one.
    TfrmLabel designer(0, nullptr, parent);
    designer.exec();
}
