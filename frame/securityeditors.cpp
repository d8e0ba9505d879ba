/*
 * Draws the entry icons, fills lists and combos with user records while skipping ids already
 * present, finds the role above a user or sub-role, and provides the modal base dialog of the
 * security editors. Derived editors build their combo and button row with the protected helpers
 * and set onSave. OK runs onSave through RunSave, which shows any thrown reason in a message box.
 * The dialog closes with 1 only when the save went through, and otherwise stays open with the
 * edits.
 */
#include "frame/securityeditors.h"

#include "platform/net/transport.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace secedit {

QIcon EntryIcon(quint8 kind)
{
    // A role is a group of three heads, a sub-role two, a user one.
    static const QColor colours[] = {QColor(0, 0, 128), QColor(0, 128, 128), QColor(128, 64, 0)};
    const int heads = kind == TUserRecord::Role ? 3 : kind == TUserRecord::SubRole ? 2 : 1;
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colours[qMin<int>(kind, 2)]);
    // Heads are spread evenly over the 16 pixels: for 3 heads the step is 4, so they start at x =
    // 1, 5 and 9, and a single head gets step 8 and x = 5.
    const int step = 16 / (heads + 1);
    for (int i = 0; i < heads; ++i) {
        const int x = step * (i + 1) - 3;
        p.drawEllipse(QRectF(x, 3, 6, 6));
        p.drawRoundedRect(QRectF(x - 1, 9, 8, 6), 2, 2);
    }
    return QIcon(picture);
}

void AddEntries(QListWidget *list, const QList<TUserRecord> &records)
{
    for (const TUserRecord &r : records) {
        // Each record's id is compared with every existing item's id, and the first match stops
        // the scan. A record repeated within the same list is also caught, since its earlier copy
        // is already an item.
        bool listed = false;
        for (int i = 0; i < list->count() && !listed; ++i)
            listed = list->item(i)->data(IdRole).toString() == r.ID;
        if (listed)
            continue;
        auto *item = new QListWidgetItem(EntryIcon(r.Kind), r.Name, list);
        item->setData(IdRole, r.ID);
        item->setData(KindRole, int(r.Kind));
    }
}

void AddEntries(QComboBox *combo, const QList<TUserRecord> &records)
{
    for (const TUserRecord &r : records) {
        if (combo->findData(r.ID, IdRole) >= 0)
            continue;
        combo->addItem(EntryIcon(r.Kind), r.Name);
        combo->setItemData(combo->count() - 1, r.ID, IdRole);
        combo->setItemData(combo->count() - 1, int(r.Kind), KindRole);
    }
}

QString RoleOfEntry(const TSecurity &security, const QString &id)
{
    // For a user given sub-role S under role R, the parent is S, which is a sub-role, so R is
    // returned. A parent that is not a sub-role is returned as it is.
    const QString parent = security.GetParentRole(id);
    if (security.IsSubRole(parent))
        return security.GetParentRole(parent);
    return parent;
}

QString SaveRefusedText(const QString &reason)
{
    return QStringLiteral("The security changes were not saved.\n\n%1\n\n"
                          "Your changes are kept until you cancel them.")
        .arg(reason);
}

bool RunSave(const std::function<void()> &save, QWidget *parent)
{
    if (!save)
        return true;
    QString reason;
    try {
        save();
        return true;
    } catch (const net::Error &e) {
        reason = e.text();
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    }
    QMessageBox::warning(parent, parent ? parent->windowTitle() : QString(),
                         SaveRefusedText(reason));
    return false;
}

} // namespace secedit

TSecurityEditor::TSecurityEditor(QWidget *parent) : QDialog(parent)
{
    // The editors are no forms whose controls rules could name.
    setProperty(TSecurity::noSecurityEditProperty(), true);
    setModal(true);
}

QComboBox *TSecurityEditor::createEntryCombo(const QString &label, QHBoxLayout *row)
{
    auto *combo = new QComboBox(this);
    combo->setObjectName(QStringLiteral("cmbRoles"));
    combo->setIconSize(QSize(16, 16));
    auto *caption = new QLabel(label, this);
    caption->setBuddy(combo);
    row->addWidget(caption);
    row->addWidget(combo, 1);
    return combo;
}

QHBoxLayout *TSecurityEditor::createButtonRow()
{
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    // Cancel never becomes the default button when it has focus, so Enter keeps triggering OK.
    BitBtn2->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, &TSecurityEditor::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TSecurityEditor::reject);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(BitBtn1);
    row->addWidget(BitBtn2);
    return row;
}

void TSecurityEditor::BitBtn1Click()
{
    if (secedit::RunSave(onSave, this))
        done(1);
}

void TSecurityEditor::reject()
{
    // Closes with 2 rather than QDialog::Rejected, so callers tell Cancel from OK (1) by comparing
    // with 2. Escape and the window's close button also come through here.
    done(2);
}
