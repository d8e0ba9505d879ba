/*
 * Keeps a history of answers for each question in the program registry and offers it in a modal
 * prompt with an editable drop-down. Prompt builds the dialog and loads the section's history into
 * the combo in items() order, then runs it modally. On OK the trimmed answer moves to the front of
 * the history, and the history is written back, replacing the stored key. An OK close passes
 * through done and FormClose. For the number section these refuse any text that ToInt32 does not
 * read as a decimal 32-bit integer.
 */
#include "frame/dlgmruprompt.h"

#include "frame/frmeditmessages.h"
#include "frame/ucl/profile.h"
#include "frame/ucl/widgets.h"
#include "platform/settings/registry.h"
#include "platform/shell/keysahead.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

Q_LOGGING_CATEGORY(lcMruPrompt, "fendrake.frame.mruprompt", QtWarningMsg)

namespace {

// Registry value names are one-based: index 0 is stored as Item1 and index 49 as Item50.
QString entryName(int index)
{
    return QStringLiteral("Item%1").arg(index + 1);
}

} // namespace

// --- History -----------------------------------------------------------------------------

QString TMRUHistory::KeyPath(const QString &section)
{
    return QStringLiteral("MRUPrompt\\") + section;
}

void TMRUHistory::load(const settings::Registry &registry, const QString &section)
{
    // Clearing first means a missing key leaves an empty history, not the answers of a section
    // loaded earlier.
    m_entries.clear();
    const QString key = KeyPath(section);
    if (!registry.keyExists(key))
        return;
    // Reading stops at the first missing ItemN, so a gap ends the list. Blank values are skipped
    // without stopping it, and of answers that differ only in case, only the first (newest)
    // spelling is kept.
    for (int i = 0; i < MaxEntries; ++i) {
        if (!registry.valueExists(key, entryName(i)))
            break;
        const QString entry = registry.readString(key, entryName(i)).trimmed();
        if (entry.isEmpty())
            continue;
        const bool known = std::any_of(m_entries.cbegin(), m_entries.cend(), [&](const QString &e) {
            return e.compare(entry, Qt::CaseInsensitive) == 0;
        });
        if (!known)
            m_entries.append(entry);
    }
}

void TMRUHistory::save(settings::Registry &registry, const QString &section) const
{
    const QString key = KeyPath(section);
    // Deleting the key first drops values beyond the current count, e.g. a stored Item7 when only
    // six answers remain.
    registry.deleteKey(key);
    for (int i = 0; i < m_entries.size(); ++i)
        registry.writeValue(key, entryName(i), m_entries.at(i));
    registry.sync();
}

void TMRUHistory::remember(const QString &answer)
{
    const QString entry = answer.trimmed();
    if (entry.isEmpty())
        return;
    // Removing the earlier spelling before prepending keeps one entry per answer regardless of
    // case, e.g. remembering "abc" after "ABC" leaves only "abc", at the front.
    m_entries.removeIf(
        [&](const QString &e) { return e.compare(entry, Qt::CaseInsensitive) == 0; });
    m_entries.prepend(entry);
    // The oldest entries sit at the end, so they are the ones dropped past MaxEntries.
    while (m_entries.size() > MaxEntries)
        m_entries.removeLast();
}

QStringList TMRUHistory::items() const
{
    QStringList out = m_entries.mid(0, MruEntries);
    QStringList rest = m_entries.mid(MruEntries);
    // Sorts without case first, and exact comparison breaks ties so "Abc" and "abc" keep a fixed
    // order. E.g. entries z,y,x,w,v,b,a give z,y,x,w,v,a,b.
    std::sort(rest.begin(), rest.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    out.append(rest);
    return out;
}

// --- Dialog ------------------------------------------------------------------------------

TdlgMRUPrompt::TdlgMRUPrompt(QWidget *parent) : QDialog(parent)
{
    buildUi();
}

TdlgMRUPrompt::~TdlgMRUPrompt() = default;

void TdlgMRUPrompt::buildUi()
{
    setObjectName(QStringLiteral("dlgMRUPrompt"));
    setWindowTitle(QStringLiteral("UserCaption"));
    // The title bar has no close or system buttons, so the dialog is left through OK, Cancel or
    // Escape, which QDialog maps to reject.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    resize(267, 99);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(11, 8, 11, 8);
    lblText = new QLabel(this);
    lblText->setObjectName(QStringLiteral("lblText"));
    lblText->setWordWrap(true);
    lblText->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    lblText->setFixedSize(245, 37);
    column->addWidget(lblText);

    cboLookup = new QComboBox(this);
    cboLookup->setObjectName(QStringLiteral("cboLookup"));
    cboLookup->setEditable(true);
    cboLookup->setMaxVisibleItems(12);
    // The list's order is the history's; typed text is remembered on OK only.
    cboLookup->setInsertPolicy(QComboBox::NoInsert);
    // Inline completion fills in the rest of a matching history entry as the user types, ignoring
    // case.
    cboLookup->completer()->setCompletionMode(QCompleter::InlineCompletion);
    cboLookup->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    cboLookup->lineEdit()->setClearButtonEnabled(true);
    column->addWidget(cboLookup);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    column->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TdlgMRUPrompt::setHistory(const QString &section)
{
    Section = section;
    m_history.load(ucl::ProgramRegistry(), section);
    cboLookup->clear();
    cboLookup->addItems(m_history.items());
}

bool TdlgMRUPrompt::Prompt(const QString &Section, const QString &FormCaption,
                           const QString &LabelText, QString &Value)
{
    TdlgMRUPrompt dlg(ucl::FrontWindow());
    // Keys typed from the moment the prompt was asked for (F4 and a number at once) reach
    // it in their order, also those typed before the window manager gives it the keyboard.
    const shell::KeysAhead typedAhead(&dlg);
    // setHistory clears the combo, so it must run before the starting Value is put in the edit
    // text; the other order would lose Value.
    dlg.setHistory(Section);
    dlg.cboLookup->setEditText(Value);
    dlg.lblText->setText(LabelText);
    dlg.setWindowTitle(FormCaption);
    // An empty input mask lets any text be typed.
    dlg.cboLookup->lineEdit()->setInputMask(QString());
    // The answer box has the focus from the start: keys typed while the window manager
    // still brings the dialog up go into it, not nowhere.
    dlg.cboLookup->setFocus(Qt::OtherFocusReason);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // The answer is trimmed before it is returned and remembered, so surrounding blanks reach
    // neither the caller nor the registry.
    Value = dlg.cboLookup->currentText().trimmed();
    dlg.m_history.remember(Value);
    try {
        settings::Registry registry = ucl::ProgramRegistry();
        dlg.m_history.save(registry, Section);
    } catch (const std::exception &e) {
        // The answer stands even when it cannot be remembered.
        qCWarning(lcMruPrompt) << "answer not remembered:" << e.what();
    }
    return true;
}

void TdlgMRUPrompt::done(int result)
{
    // A refused check returns without closing, so exec keeps running and the dialog stays open.
    if (!FormClose(result))
        return;
    QDialog::done(result);
}

bool TdlgMRUPrompt::FormClose(int result)
{
    // Only an accepted close of the number question is checked; Cancel and every other section
    // close at once.
    if (result != QDialog::Accepted || Section != NumberSection())
        return true;
    const QString text = cboLookup->currentText();
    // Control numbers are decimal: "$1F" and "0x1F" are not taken for 31.
    if (ToInt32(text.trimmed(), nullptr, false))
        return true;
    QApplication::beep();
    formMessages().error(this, QStringLiteral("Error"), NotANumberFormat().arg(text));
    // Focus goes back to the box so the user can correct the text while the dialog stays open.
    cboLookup->setFocus();
    return false;
}

bool TdlgMRUPrompt::ToInt32(const QString &text, qint32 *value, bool allowHex)
{
    QStringView s(text);
    bool negative = false;
    // One leading sign is taken; a second sign is a non-digit and fails below.
    if (!s.isEmpty() && (s.front() == u'-' || s.front() == u'+')) {
        negative = s.front() == u'-';
        s = s.mid(1);
    }
    int base = 10;
    // With allowHex, "$1F" and "0x1F" (the x in either case) both switch to base 16 and drop their
    // prefix.
    if (allowHex && s.startsWith(u'$')) {
        base = 16;
        s = s.mid(1);
    } else if (allowHex && s.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        s = s.mid(2);
    }
    // Empty text, or a sign or prefix with no digits after it, is not a number.
    if (s.isEmpty())
        return false;
    qint64 result = 0;
    for (const QChar c : s) {
        // Only ASCII 0-9 count as decimal digits, so other Unicode digits are refused. a-f in
        // either case count only in base 16.
        const int digit = c.isDigit() && c.unicode() < 128 ? c.unicode() - '0'
                          : base == 16 && c.toLower() >= u'a' && c.toLower() <= u'f'
                              ? c.toLower().unicode() - 'a' + 10
                              : -1;
        if (digit < 0)
            return false;
        result = result * base + digit;
        // Stopping at max+1 (2147483648) keeps the 64-bit sum from overflowing on long input and
        // still lets "-2147483648" through. "2147483648" passes here but fails the range check
        // below, because it stays positive.
        if (result > qint64(std::numeric_limits<qint32>::max()) + 1)
            return false;
    }
    if (negative)
        result = -result;
    if (result > std::numeric_limits<qint32>::max() || result < std::numeric_limits<qint32>::min())
        return false;
    // The output is written only on success; a null pointer just tests the text.
    if (value)
        *value = qint32(result);
    return true;
}
