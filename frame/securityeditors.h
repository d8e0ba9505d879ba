#pragma once

// What the security editors share: the pictures of roles, sub-roles and users, the entries
// shown in their lists, and how a refused save is shown.

#include "frame/security.h"

#include <QDialog>
#include <QIcon>
#include <QString>

#include <functional>

class QComboBox;
class QHBoxLayout;
class QListWidget;
class QPushButton;
class QWidget;

namespace secedit {

// A 16-pixel picture for the entry kind (TUserRecord::Role, SubRole, User).
QIcon EntryIcon(quint8 kind);

// The item data roles of entries in the editors' lists: the record's id and kind.
inline constexpr int IdRole = Qt::UserRole;
inline constexpr int KindRole = Qt::UserRole + 1;

// Appends the records with their pictures; an id already listed is not listed again (a user
// given a role and a sub-role comes twice from the server).
void AddEntries(QListWidget *list, const QList<TUserRecord> &records);
void AddEntries(QComboBox *combo, const QList<TUserRecord> &records);

// The role of a user or sub-role: the record's role, or the parent role of the sub-role a
// user was given.
QString RoleOfEntry(const TSecurity &security, const QString &id);

// "The security changes were not saved." with the server's reason, and that the changes are
// kept.
QString SaveRefusedText(const QString &reason);

// Runs save; when it throws, shows SaveRefusedText over parent and returns false.
bool RunSave(const std::function<void()> &save, QWidget *parent);

} // namespace secedit

// The modal frame of the tab and action editors: the entry combo, OK (BitBtn1) that stores the
// changes through onSave and closes with 1 only once that went through, so refused edits stay
// on screen, and Cancel (BitBtn2, also closing the window) that closes with 2.
class TSecurityEditor : public QDialog
{
    Q_OBJECT
public:
    explicit TSecurityEditor(QWidget *parent = nullptr);

    // Stores the changes; throws with the reason when the server does not take them.
    std::function<void()> onSave;

    QPushButton *BitBtn1 = nullptr; // OK
    QPushButton *BitBtn2 = nullptr; // Cancel

public slots:
    void BitBtn1Click();
    void reject() override;

protected:
    // cmbRoles with its label; the OK and Cancel row.
    QComboBox *createEntryCombo(const QString &label, QHBoxLayout *row);
    QHBoxLayout *createButtonRow();
};
