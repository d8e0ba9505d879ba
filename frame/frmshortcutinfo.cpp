/*
 * Builds the modal dialog that asks the user to set up a desktop shortcut. It offers connection
 * lines read from the program's ini file, or one built from the current host and port. It can copy
 * the program folder into the user's data folder, writes a desktop launcher whose arguments come
 * from the chosen line, and then starts the program or tells the user to use the link.
 * TShortcutInfoEnv::Current gathers the paths, host, port, drive type and start function that the
 * dialog keeps as m_env. btnOkiClick checks the line and the common file, then createLink copies,
 * writes the launcher and records the common file, in that order.
 */
#include "frame/frmshortcutinfo.h"

#include "frame/connectionsettings.h"
#include "frame/shortcutlink.h"
#include "frame/ucl/files.h"
#include "frame/ucl/widgets.h"
#include "platform/settings/inifile.h"
#include "platform/shell/filetype.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QToolButton>
#include <QVBoxLayout>

// With warning as the default level, the qCInfo messages in createLink stay silent unless the
// category is enabled.
Q_LOGGING_CATEGORY(lcShortcutInfo, "fendrake.frame.shortcutinfo", QtWarningMsg)

TDriveType DriveTypeOf(const QString &folder)
{
    const QStorageInfo storage(folder);
    // A folder whose volume cannot be queried counts as Other, which disables the copy option in
    // buildUi.
    if (!storage.isValid() || !storage.isReady())
        return TDriveType::Other;
    static const QList<QByteArray> network{"nfs",   "nfs4",      "cifs",          "smb3",
                                           "smbfs", "9p",        "fuse.sshfs",    "afs",
                                           "ceph",  "glusterfs", "fuse.glusterfs"};
    // Types are compared in lower case, so a mount reported as "NFS4" or "CIFS" still counts as a
    // network drive.
    if (network.contains(storage.fileSystemType().toLower()))
        return TDriveType::Network;
    // A read-only local volume cannot take a copy of settings, so it is grouped with Other rather
    // than Fixed.
    if (storage.isReadOnly())
        return TDriveType::Other;
    return TDriveType::Fixed;
}

TDriveType ProgramFolderType(const QString &folder)
{
    // System program folders count as Other, so no local copy is offered for an installed program
    // even though it sits on a fixed disk.
    static const QStringList shared{"/bin",       "/sbin",          "/usr/bin",       "/usr/sbin",
                                    "/usr/games", "/usr/local/bin", "/usr/local/sbin"};
    // The canonical path resolves links, so /bin linked to /usr/bin still matches; for a folder
    // that does not exist it is empty and the cleaned path is compared instead.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString path = canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
    if (shared.contains(path))
        return TDriveType::Other;
    // The volume check gets the folder as given, not the canonical form.
    return DriveTypeOf(folder);
}

TShortcutInfoEnv TShortcutInfoEnv::Current()
{
    TShortcutInfoEnv env;
    const QFileInfo program(QCoreApplication::applicationFilePath());
    env.programFile = program.absoluteFilePath();
    env.programName = connectionSettings().GetAppName();
    // With no application name set, the executable's base name is used, e.g. "/opt/app/fend.bin"
    // gives "fend".
    if (env.programName.isEmpty())
        env.programName = program.completeBaseName();
    env.iniFile = ucl::ProgramIniFile();
    env.iniDefaultsFile = ucl::ProgramIniDefaultsFile();
    // The local copy lives in the user's own data folder: no rights beyond the user's.
    env.targetFolder =
        shell::UserDataFolder() + QStringLiteral("/Mossbridge/Programs/") + env.programName + u'/';
    env.desktopFolder = GetDesktopFolder();
    env.currentHost = connectionSettings().GetHost();
    env.currentPort = connectionSettings().GetPort();
    // The drive type is judged from the running program's folder, which decides both the copy
    // option and the prefilled common file.
    env.driveType = ProgramFolderType(program.absolutePath());
    env.startProgram = [](const QString &file, const QStringList &arguments) {
        return ucl::RunProgram(file, arguments, false);
    };
    return env;
}

TfrmShortcutInfo::TfrmShortcutInfo(TShortcutInfoEnv env, QWidget *parent)
    : QDialog(parent), m_env(std::move(env))
{
    setObjectName(QStringLiteral("frmShortcutInfo"));
    buildUi();
}

// Reads General/ConnCount, then Connections keys "1" through that count, merging the defaults
// file. When neither file exists, the count is zero, or reading throws, a single line is built
// instead, e.g. host "db1" and port 5000 give "Live /HOST:db1 /PORT:5000".
QStringList TfrmShortcutInfo::ConnectionLines(const QString &iniFile, const QString &host, int port,
                                              const QString &defaultsFile)
{
    QStringList lines;
    if (QFileInfo::exists(iniFile) ||
        (!defaultsFile.isEmpty() && QFileInfo::exists(defaultsFile))) {
        try {
            const settings::IniFile ini(iniFile, defaultsFile);
            const int count =
                ini.ReadInteger(QStringLiteral("General"), QStringLiteral("ConnCount"), 0);
            for (int i = 1; i <= count; ++i)
                lines << ini.ReadString(QStringLiteral("Connections"), QString::number(i));
        } catch (const std::runtime_error &e) {
            qCWarning(lcShortcutInfo) << "cannot read" << iniFile << e.what();
        }
    }
    if (lines.isEmpty())
        lines << QStringLiteral("Live /HOST:%1 /PORT:%2").arg(host).arg(port);
    return lines;
}

QString TfrmShortcutInfo::LineLabel(const QString &line)
{
    // Splits at the first slash: "Live /HOST:db1 /PORT:5000" gives the label "Live". A line with
    // no slash is all label.
    const qsizetype slash = line.indexOf(u'/');
    return (slash < 0 ? line : line.left(slash)).trimmed();
}

QString TfrmShortcutInfo::LineArguments(const QString &line)
{
    // Keeps the slash, so the same line gives "/HOST:db1 /PORT:5000". A line without one has no
    // arguments.
    const qsizetype slash = line.indexOf(u'/');
    return slash < 0 ? QString() : line.mid(slash);
}

QString TfrmShortcutInfo::LocalProgram() const
{
    // This is the path the running program's file will have inside the target folder after
    // CopyFolder.
    return QDir(m_env.targetFolder).filePath(QFileInfo(m_env.programFile).fileName());
}

void TfrmShortcutInfo::buildUi()
{
    setWindowTitle(QStringLiteral("Program Requires Configuration"));
    setModal(true);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    // The text is written with CR-LF breaks, which are turned into plain newlines for the label.
    Label1->setText(QStringLiteral("This Program MUST be run from a desktop shortcut\r\nthat is "
                                   "configured for the specific COMPANY required.  \r\n\r\nThis "
                                   "screen will create the shortcut for you.\r\n \r\nPress Cancel "
                                   "if you ran this program by mistake!")
                        .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    cboConn = new QComboBox(this);
    cboConn->setObjectName(QStringLiteral("cboConn"));
    // Editable so the user can type a line of their own; btnOkiClick checks its format.
    cboConn->setEditable(true);
    cboConn->addItems(ConnectionLines(m_env.iniFile, m_env.currentHost, m_env.currentPort,
                                      m_env.iniDefaultsFile));
    cboConn->setCurrentIndex(0);

    txtFile = new QLineEdit(this);
    txtFile->setObjectName(QStringLiteral("txtFile"));
    btnBrowse = new QToolButton(this);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    btnBrowse->setText(QStringLiteral("..."));
    connect(btnBrowse, &QToolButton::clicked, this, &TfrmShortcutInfo::btnBrowseClick);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(txtFile, 1);
    fileRow->addWidget(btnBrowse);

    cbxCopy = new QCheckBox(QStringLiteral("Copy to local drive"), this);
    cbxCopy->setObjectName(QStringLiteral("cbxCopy"));
    cbxCopy->setChecked(true);
    connect(cbxCopy, &QCheckBox::clicked, this, &TfrmShortcutInfo::cbxCopyClick);
    cbxRun = new QCheckBox(QStringLiteral("Run program after copy"), this);
    cbxRun->setObjectName(QStringLiteral("cbxRun"));
    cbxRun->setChecked(true);

    // A copy is offered only from a fixed or a network drive; from the network the running
    // program is the common copy that later versions are taken from.
    cbxCopy->setEnabled(m_env.driveType != TDriveType::Other);
    if (m_env.driveType == TDriveType::Network)
        txtFile->setText(m_env.programFile);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Connection:"), cboConn);
    form->addRow(QStringLiteral("Common file for upgrades:"), fileRow);
    form->addRow(QString(), cbxCopy);
    form->addRow(QString(), cbxRun);

    auto *buttons = new QDialogButtonBox(this);
    btnOki = buttons->addButton(QDialogButtonBox::Ok);
    btnOki->setObjectName(QStringLiteral("btnOki"));
    btnCancel = buttons->addButton(QDialogButtonBox::Cancel);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOki, &QPushButton::clicked, this, &TfrmShortcutInfo::btnOkiClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmShortcutInfo::reject);

    auto *column = new QVBoxLayout(this);
    column->addWidget(Label1);
    column->addLayout(form);
    column->addWidget(buttons);
}

void TfrmShortcutInfo::btnBrowseClick()
{
    // Programs carry no extension here: every file is offered.
    const QString file = QFileDialog::getOpenFileName(this, QString(), txtFile->text(),
                                                      QStringLiteral("Applications (*)"));
    // A cancelled file dialog returns an empty string, which leaves the field as it was.
    if (!file.isEmpty())
        txtFile->setText(QDir::toNativeSeparators(file));
}

void TfrmShortcutInfo::cbxCopyClick(bool checked)
{
    // Only unchecking asks for confirmation. No is the default button and checks the box again;
    // any other answer leaves it unchecked.
    if (checked)
        return;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Warning"),
                    QStringLiteral("It is recomended to copy program on your local drive. Are you "
                                   "sure you do not want copy?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() == QMessageBox::No)
        cbxCopy->setChecked(true);
}

void TfrmShortcutInfo::btnOkiClick()
{
    const QString title = connectionSettings().GetAppName();
    const QString line = cboConn->currentText();
    // Without a slash the line has no switches for the launcher, so the dialog stays open for a
    // correction.
    if (!line.contains(u'/')) {
        QMessageBox::warning(
            this, title, QStringLiteral("Please use the format: XX /HOST:hostname|IP /PORT:####"));
        return;
    }
    const QString commonFile = txtFile->text().trimmed();
    // A checked box that is disabled (program on an Other drive) does not count as a copy.
    const bool copy = cbxCopy->isChecked() && cbxCopy->isEnabled();
    // Canonical paths catch the case where the common file is the local copy itself, reached by
    // another path; upgrading from itself is refused.
    if (copy && !commonFile.isEmpty() &&
        ucl::CanonicalPath(LocalProgram()) == ucl::CanonicalPath(commonFile)) {
        QMessageBox::warning(
            this, title, QStringLiteral("Common file and this application cannot be the same."));
        txtFile->setFocus();
        return;
    }

    QString program;
    QStringList arguments;
    try {
        // Any exception from the copy or the launcher closes the dialog as rejected, after the
        // error is shown.
        program = createLink(line, commonFile, copy, arguments);
    } catch (const std::exception &e) {
        // A failed copy or launcher ends the run with its error.
        qCWarning(lcShortcutInfo) << "no launcher:" << e.what();
        QMessageBox::critical(this, title, QString::fromUtf8(e.what()));
        reject();
        return;
    }

    // When a copy was made, program is the local copy, so the newly placed program is started with
    // the line's switches.
    if (cbxRun->isChecked() && m_env.startProgram)
        m_env.startProgram(program, arguments);
    else
        QMessageBox::information(this, title,
                                 QStringLiteral("Desktop Link Created, Please Use That"));
    accept();
}

QString TfrmShortcutInfo::createLink(const QString &line, const QString &commonFile, bool copy,
                                     QStringList &arguments)
{
    // Without a copy, the launcher points at the program where it runs now.
    QString program = m_env.programFile;
    const QString iniName = QFileInfo(m_env.iniFile).fileName();
    if (copy) {
        // A failed copy ends the program with its error. Started from the local copy itself
        // there is nothing to copy, and that installation keeps its settings.
        const ucl::CopyOutcome copied =
            ucl::CopyFolder(QFileInfo(m_env.programFile).absolutePath(), m_env.targetFolder);
        // Any outcome other than Copied keeps the existing ini in the target folder.
        if (copied == ucl::CopyOutcome::Copied) {
            // The local copy starts with settings of its own.
            QFile::remove(QDir(m_env.targetFolder).filePath(iniName));
        } else {
            qCInfo(lcShortcutInfo) << "the program already runs from" << m_env.targetFolder;
        }
        program = LocalProgram();
    }

    const QString label = LineLabel(line);
    const QString argumentText = LineArguments(line);
    // The switches become separate arguments; nothing of the line reaches a shell.
    arguments = QProcess::splitCommand(argumentText);
    // The launcher's file name and caption both carry the label, e.g. program name "Fend" and
    // label "Live" give "Fend Live.desktop" captioned "Fend for: Live". This lets one desktop hold
    // a launcher per connection.
    m_createdLink = CreateDesktopLink(
        m_env.programName + u' ' + label + QStringLiteral(".desktop"), arguments, 3, program,
        m_env.programName + QStringLiteral(" for: ") + label, m_env.desktopFolder);
    qCInfo(lcShortcutInfo).noquote() << "launcher created:" << m_createdLink;

    // The common file is recorded only in the local copy's ini, and only when it exists at this
    // moment. A path typed for a file not yet present is silently left out.
    if (copy && m_env.driveType != TDriveType::Other && !commonFile.isEmpty() &&
        QFileInfo::exists(commonFile)) {
        settings::IniFile ini(QDir(m_env.targetFolder).filePath(iniName));
        ini.WriteString(QStringLiteral("General"), QStringLiteral("FileOnServer"), commonFile);
        ini.UpdateFile();
    }

    return program;
}
