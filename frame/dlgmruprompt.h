#pragma once

// Asks for one line of text and offers the answers given before to the same question,
// remembered per question below the program's registry root ("MRUPrompt\<section>").

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;

namespace settings {
class Registry;
}

// The remembered answers of one question, newest first. An answer given again (compared
// without case) moves to the front with its latest spelling; blank answers are not kept;
// beyond MaxEntries the oldest are dropped. The drop-down shows the MruEntries newest
// first, then the rest in alphabetical order.
class TMRUHistory
{
public:
    static constexpr int MaxEntries = 50;
    static constexpr int MruEntries = 5;

    // The registry key of a question below the program's root.
    static QString KeyPath(const QString &section);

    // Reads the answers of section; a missing key gives none and is not created.
    void load(const settings::Registry &registry, const QString &section);
    // Replaces the stored answers of section with these.
    void save(settings::Registry &registry, const QString &section) const;

    void remember(const QString &answer);
    const QStringList &entries() const { return m_entries; }
    // The order of the drop-down list.
    QStringList items() const;

private:
    QStringList m_entries;
};

class TdlgMRUPrompt : public QDialog
{
    Q_OBJECT
public:
    explicit TdlgMRUPrompt(QWidget *parent = nullptr);
    ~TdlgMRUPrompt() override;

    // Asks LabelText under FormCaption, offering the answers remembered for Section, with
    // Value as the starting text. OK: Value := the answer without surrounding blanks, which
    // is remembered; result true. Cancel: Value unchanged; result false.
    static bool Prompt(const QString &Section, const QString &FormCaption, const QString &LabelText,
                       QString &Value);

    // The question that takes only a number (the control number of the car lists).
    static QString NumberSection() { return QStringLiteral("101"); }
    static QString NotANumberFormat()
    {
        return QStringLiteral("Entered Value \"%1\" Is NOT a Number!!!");
    }
    // The runtime's conversion of a text to a 32-bit integer: an optional sign, then
    // decimal digits, or (with allowHex) hexadecimal digits after "$" or "0x".
    static bool ToInt32(const QString &text, qint32 *value = nullptr, bool allowHex = true);

    QLabel *lblText = nullptr;
    QComboBox *cboLookup = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    QString Section;

    // Closing with OK runs the close check; a refused close keeps the dialog open.
    void done(int result) override;

protected:
    // False refuses the close.
    virtual bool FormClose(int result);

private:
    void buildUi();
    void setHistory(const QString &section);

    TMRUHistory m_history;
};
