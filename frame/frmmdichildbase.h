#pragma once

// The list window's frame: a borderless MDI child that covers the main window's client
// area, frees itself when closed, and holds what a list needs to find and edit its rows.

#include <QPointer>
#include <QVariant>
#include <QWidget>

class TfrmEditBase;

class TfrmMDIChildBase : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmMDIChildBase(QWidget *parent = nullptr);
    ~TfrmMDIChildBase() override;

    // Called by delete-by-key with the key's text before the row is deleted.
    virtual void BeforeDelete(const QString &keyText) { Q_UNUSED(keyText); }
    virtual QString GetTableName() const { return TableName; }

    // The main grid's saved layout has been applied after the first open with columns.
    bool LayoutLoaded = false;
    // The server table that delete-by-key removes rows from, and the master's key field.
    // Both are the window's own constants, never text from the user.
    QString TableName;
    QString KeyField;
    QVariant SavedKey;
    // The dialog that Add and Edit run; none: Add and Edit do nothing.
    QPointer<TfrmEditBase> EditForm;
};
