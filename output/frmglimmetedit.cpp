/*
 * A dialog that asks for the properties of a new demo frame and remembers them between runs. The
 * constructor builds the widgets and then loads the last choices from the INI section, so the
 * controls show stored values before the user sees them. Execute runs it modally. Only when the
 * user accepts it does Execute write the settings back and copy them into a Choices record. The
 * accept override refuses to close until the screen name and root folder pass their checks. An
 * existing frame folder is deleted during those checks, once the user confirms it.
 */
#include "output/frmglimmetedit.h"

#include "output/screencapture.h"
#include "platform/settings/inifile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Every key this dialog reads or writes lives in this one section.
const QString kSection = QStringLiteral("GLIMMET");

// Colours as the INI file keeps them: red in the low byte, then green, then blue.
int colorValue(const QColor &c)
{
    // For example, red 255, green 128, blue 0 gives 255 | (128 << 8) = 33023.
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

QColor colorOf(int value)
{
    // This undoes colorValue, so 33023 gives back red 255, green 128 and blue 0, and any bits
    // above the third byte are dropped.
    return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
}

} // namespace

TfrmGlimmetEdit::TfrmGlimmetEdit(settings::IniFile *ini, QWidget *parent) : QDialog(parent), m_ini(ini)
{
    setObjectName(QStringLiteral("frmGlimmetEdit"));
    setWindowTitle(QStringLiteral("New Glimmet Properties"));
    // Widgets must exist before readSettings fills them. The toggled connection made in buildUi
    // also makes a stored "SaveHotspots = true" enable the text group as it is read.
    buildUi();
    readSettings();
}

QString TfrmGlimmetEdit::DefaultRootDir()
{
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when the platform reports no documents location.
    if (docs.isEmpty())
        docs = QDir::homePath();
    return QDir(docs).filePath(QStringLiteral("Fendrake Demos"));
}

void TfrmGlimmetEdit::buildUi()
{
    auto *layout = new QGridLayout(this);
    auto *lblRoot = new QLabel(QStringLiteral("Root Directory"), this);
    lblRoot->setObjectName(QStringLiteral("lblRootDir"));
    txtRootDir = new QLineEdit(this);
    txtRootDir->setObjectName(QStringLiteral("txtRootDir"));
    txtRootDir->setMinimumWidth(320);
    btnRootDir = new QPushButton(QStringLiteral("..."), this);
    btnRootDir->setObjectName(QStringLiteral("btnRootDir"));
    btnRootDir->setToolTip(QStringLiteral("Choose the root folder"));
    auto *lblName = new QLabel(QStringLiteral("New Screen Name"), this);
    lblName->setObjectName(QStringLiteral("lblScreenName"));
    txtScreenName = new QLineEdit(this);
    txtScreenName->setObjectName(QStringLiteral("txtScreenName"));
    cbxSaveHotSpots = new QCheckBox(QStringLiteral("Save Hotspots"), this);
    cbxSaveHotSpots->setObjectName(QStringLiteral("cbxSaveHotSpots"));
    cbxOverwrite = new QCheckBox(QStringLiteral("Overwrite if exists"), this);
    cbxOverwrite->setObjectName(QStringLiteral("cbxOverwrite"));
    // Checked here, but readSettings replaces it with the stored value, which defaults to true.
    cbxOverwrite->setChecked(true);
    btnExpolore = new QPushButton(QStringLiteral("Expolore"), this);
    btnExpolore->setObjectName(QStringLiteral("btnExpolore"));

    grHotSpots = new QGroupBox(QStringLiteral(" Text properties "), this);
    grHotSpots->setObjectName(QStringLiteral("grHotSpots"));
    auto *g = new QHBoxLayout(grHotSpots);
    txtFont = new QLabel(grHotSpots);
    txtFont->setObjectName(QStringLiteral("txtFont"));
    txtFont->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    btnChangeFont = new QPushButton(QStringLiteral("Font..."), grHotSpots);
    btnChangeFont->setObjectName(QStringLiteral("btnChangeFont"));
    btnChangeFont->setToolTip(QStringLiteral("Change Font"));
    cbAlignment = new QComboBox(grHotSpots);
    cbAlignment->setObjectName(QStringLiteral("cbAlignment"));
    cbAlignment->addItems({QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Center")});
    g->addWidget(txtFont, 1);
    g->addWidget(btnChangeFont);
    g->addWidget(cbAlignment);

    btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    // Enter in either line edit presses Ok, which runs the checking accept below rather than
    // closing at once.
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    layout->addWidget(lblRoot, 0, 0);
    layout->addWidget(txtRootDir, 0, 1);
    layout->addWidget(btnRootDir, 0, 2);
    layout->addWidget(lblName, 1, 0);
    // The name field spans the text column and the button column, so it is as wide as the root
    // path plus its "..." button.
    layout->addWidget(txtScreenName, 1, 1, 1, 2);
    layout->addWidget(cbxSaveHotSpots, 2, 1);
    layout->addWidget(cbxOverwrite, 3, 1);
    layout->addWidget(grHotSpots, 4, 0, 1, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnExpolore);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons, 5, 0, 1, 3);

    // accept is the override, so Ok goes through every close check.
    connect(btnOk, &QPushButton::clicked, this, &TfrmGlimmetEdit::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmGlimmetEdit::reject);
    connect(btnExpolore, &QPushButton::clicked, this, &TfrmGlimmetEdit::btnExpoloreClick);
    connect(btnChangeFont, &QPushButton::clicked, this, &TfrmGlimmetEdit::btnChangeFontClick);
    connect(btnRootDir, &QPushButton::clicked, this, &TfrmGlimmetEdit::btnRootDirClick);
    // The group only follows changes; a box that starts unchecked leaves the group enabled, which
    // Execute corrects.
    connect(cbxSaveHotSpots, &QCheckBox::toggled, grHotSpots, &QWidget::setEnabled);
    txtScreenName->setFocus();
}

void TfrmGlimmetEdit::readSettings()
{
    // Font keys missing from the INI file keep the dialog's own font values, and without an INI
    // file the whole font is the dialog's.
    TextFont = font();
    if (!m_ini) {
        txtRootDir->setText(DefaultRootDir());
        showFont();
        return;
    }
    txtRootDir->setText(m_ini->ReadString(kSection, QStringLiteral("RootDir"), DefaultRootDir()));
    cbxOverwrite->setChecked(m_ini->ReadBool(kSection, QStringLiteral("Overwrite"), true));
    cbxSaveHotSpots->setChecked(m_ini->ReadBool(kSection, QStringLiteral("SaveHotspots"), false));
    // A stored index outside the three alignment items is clamped, so 5 becomes Center (2) and -1
    // becomes Left (0).
    cbAlignment->setCurrentIndex(qBound(0, m_ini->ReadInteger(kSection, QStringLiteral("Alignment"), 0), 2));
    TextFont.setFamily(m_ini->ReadString(kSection, QStringLiteral("FontName"), TextFont.family()));
    const int size = m_ini->ReadInteger(kSection, QStringLiteral("FontSize"), qRound(TextFont.pointSizeF()));
    // A stored size of zero or less is ignored. This includes the -1 that pointSizeF reports for a
    // pixel-sized font when no key exists, so such a font keeps its size.
    if (size > 0)
        TextFont.setPointSize(size);
    TextColor = colorOf(m_ini->ReadInteger(kSection, QStringLiteral("FontColor"), colorValue(TextColor)));
    TextFont.setBold(m_ini->ReadBool(kSection, QStringLiteral("FontBold"), TextFont.bold()));
    TextFont.setItalic(m_ini->ReadBool(kSection, QStringLiteral("FontItalic"), TextFont.italic()));
    TextFont.setUnderline(m_ini->ReadBool(kSection, QStringLiteral("FontUnderline"), TextFont.underline()));
    showFont();
}

void TfrmGlimmetEdit::writeSettings()
{
    if (!m_ini)
        return;
    m_ini->WriteString(kSection, QStringLiteral("RootDir"), txtRootDir->text());
    m_ini->WriteBool(kSection, QStringLiteral("Overwrite"), cbxOverwrite->isChecked());
    m_ini->WriteBool(kSection, QStringLiteral("SaveHotspots"), cbxSaveHotSpots->isChecked());
    m_ini->WriteInteger(kSection, QStringLiteral("Alignment"), cbAlignment->currentIndex());
    m_ini->WriteString(kSection, QStringLiteral("FontName"), TextFont.family());
    m_ini->WriteInteger(kSection, QStringLiteral("FontSize"), qRound(TextFont.pointSizeF()));
    m_ini->WriteInteger(kSection, QStringLiteral("FontColor"), colorValue(TextColor));
    m_ini->WriteBool(kSection, QStringLiteral("FontBold"), TextFont.bold());
    m_ini->WriteBool(kSection, QStringLiteral("FontItalic"), TextFont.italic());
    m_ini->WriteBool(kSection, QStringLiteral("FontUnderline"), TextFont.underline());
    // Called only after every key is set.
    m_ini->UpdateFile();
}

void TfrmGlimmetEdit::showFont()
{
    // For example, Arial at 10.5 points shows as " Arial, 11pt ".
    txtFont->setText(QStringLiteral(" %1, %2pt ").arg(TextFont.family()).arg(qRound(TextFont.pointSizeF())));
}

void TfrmGlimmetEdit::btnChangeFontClick()
{
    QFontDialog FD(TextFont, this);
    FD.setObjectName(QStringLiteral("FD"));
    // Cancelling the font dialog leaves the current font unchanged. The colour is never changed
    // here.
    if (FD.exec() != QDialog::Accepted)
        return;
    TextFont = FD.selectedFont();
    showFont();
}

void TfrmGlimmetEdit::btnRootDirClick()
{
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Root Directory"), txtRootDir->text());
    // A cancelled folder dialog returns an empty string and leaves the typed path alone.
    if (!dir.isEmpty())
        txtRootDir->setText(dir);
}

void TfrmGlimmetEdit::btnExpoloreClick()
{
    // The desktop's file manager shows the folder; nothing is started for one that is not there.
    const QString root = txtRootDir->text().trimmed();
    if (QFileInfo(root).isDir())
        QDesktopServices::openUrl(QUrl::fromLocalFile(root));
    else
        say(QStringLiteral("The folder \"%1\" does not exist yet.").arg(root), txtRootDir);
}

void TfrmGlimmetEdit::say(const QString &text, QWidget *focus)
{
    QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("dlgGlimmetMessage"));
    box.exec();
    // Focus goes back to the field the message is about, so the user can correct it straight away.
    if (focus)
        focus->setFocus();
}

void TfrmGlimmetEdit::accept()
{
    const QString name = txtScreenName->text().trimmed();
    if (name.isEmpty()) {
        say(QStringLiteral("Enter Screen Name"), txtScreenName);
        return;
    }
    // CheckScreenName returns the reason a name is refused, or an empty string when the name is
    // accepted.
    if (const QString why = capture::CheckScreenName(name); !why.isEmpty()) {
        say(why, txtScreenName);
        return;
    }
    const QString root = txtRootDir->text().trimmed();
    // A relative path is refused, and so is one that cleans to the file system's root. For
    // example, "/tmp/.." cleans to "/" and is refused.
    if (root.isEmpty() || !QDir::isAbsolutePath(root) || QDir::cleanPath(root) == QDir::rootPath()) {
        say(QStringLiteral("Choose a root folder for the demo (a full path, not the file system's root)."),
            txtRootDir);
        return;
    }
    const QString folder = capture::FrameFolder(root, name);
    // exists follows links and is false for a link whose target is gone, so isSymLink catches such
    // a dangling link as well.
    if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink()) {
        if (!cbxOverwrite->isChecked()) {
            say(QStringLiteral("Directory already exists ") + folder, txtScreenName);
            return;
        }
        QMessageBox box(QMessageBox::Question, windowTitle(),
                        QStringLiteral("Replace the folder \"%1\" and everything in it?").arg(folder),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("dlgReplaceFrame"));
        // No is the default, so pressing Enter does not delete the folder.
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) {
            txtScreenName->setFocus();
            return;
        }
        QString error;
        // The folder is removed before the dialog closes. If removal fails, the error is shown and
        // the dialog stays open.
        if (!capture::RemoveFrameFolder(root, name, &error)) {
            say(error, txtScreenName);
            return;
        }
    }
    QDialog::accept();
}

bool TfrmGlimmetEdit::Execute(settings::IniFile *ini, Choices &choices, bool fromClipboard, QWidget *parent)
{
    TfrmGlimmetEdit dlg(ini, parent);
    // A clipboard picture has no controls to point at: no hotspots, the stored choice kept.
    dlg.cbxSaveHotSpots->setEnabled(!fromClipboard);
    // Set after construction because readSettings may have left the box unchecked without firing
    // toggled.
    dlg.grHotSpots->setEnabled(!fromClipboard && dlg.cbxSaveHotSpots->isChecked());
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // Settings are stored only for an accepted dialog, and this includes the hotspot choice of a
    // clipboard capture.
    dlg.writeSettings();
    // The same trimmed texts that accept checked are handed back.
    choices.RootDir = dlg.txtRootDir->text().trimmed();
    choices.ScreenName = dlg.txtScreenName->text().trimmed();
    if (fromClipboard) {
        // For a clipboard picture, Font, FontColor and Alignment keep whatever values the caller
        // passed in.
        choices.SaveHotspots = false;
    } else {
        choices.SaveHotspots = dlg.cbxSaveHotSpots->isChecked();
        choices.Font = dlg.TextFont;
        choices.FontColor = dlg.TextColor;
        choices.Alignment = dlg.cbAlignment->currentIndex();
    }
    return true;
}
