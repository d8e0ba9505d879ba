#pragma once

// The one-row edit dialog: adsMaster selected by its parameter Key, a new record created
// on the server when the dialog opens and removed again when it is cancelled, and the
// dialog's caption as the change reason while it runs.

#include "frame/frmeditbase.h"

#include "platform/net/fielddef.h"

#include <QPointer>

// Reports a window's caption as the change reason (2421) while it lives and puts back
// the reason that was in force before, however the window's run ends.
class TChangeReasonScope
{
public:
    explicit TChangeReasonScope(const QString &caption);
    ~TChangeReasonScope();
    TChangeReasonScope(const TChangeReasonScope &) = delete;
    TChangeReasonScope &operator=(const TChangeReasonScope &) = delete;
    const QString &kept() const { return m_kept; }

private:
    QString m_kept;
};

// While the left and right mouse buttons are both down on a watched panel, its hint
// shows the change reason in force; releasing a button restores the panel's own hint.
class TReasonHint : public QObject
{
    Q_OBJECT
public:
    explicit TReasonHint(QObject *parent = nullptr) : QObject(parent) {}
    void watch(QWidget *panel);
    // Puts back the hint of a panel that still shows the reason.
    void reset();

    static QString Prefix() { return QStringLiteral("WhyString of Log Changes Procedure: "); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_panel;
    QString m_savedHint;
};

class TfrmEditData : public TfrmEditBase
{
    Q_OBJECT
public:
    explicit TfrmEditData(QWidget *parent = nullptr);
    ~TfrmEditData() override;

    // Takes the change reason in force when it starts, reports the dialog's caption while
    // it runs and restores the kept reason when it ends, however it ends.
    int Execute(const QVariant &key, bool isNew) override;

    // Editable; its SQL (selecting one row by ":Key"), update table and key fields are the
    // descendant's.
    net::Dataset *adsMaster = nullptr;
    QString KeptWhyString;

protected:
    // For a new record: appends a row, lets InitNewRecord fill it and posts it, so the
    // server creates the record and gives its key. Then sets the parameter Key.
    void OpenData() override;
    // Reopens the datasets; a new record that cannot be read back is an error.
    void RefreshData() override;
    void PostOrCancel(int modalResult) override;
    void RemoveNewRecord() override;
    virtual void FormActivate();

    void changeEvent(QEvent *event) override;

private:
    bool m_created = false; // the new record exists on the server and is not yet kept
    QString m_createdKeyField;
    QVariant m_createdKey;
    net::FieldType m_createdKeyType = net::FieldType::Null;
    TReasonHint *m_reasonHint = nullptr;
};
