#pragma once

// The dialog shown when the program is started without its connection: it picks a
// connection line, optionally copies the program to a local folder, and creates a desktop
// launcher that starts the program with that connection.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

enum class TDriveType
{
    Fixed,
    Network,
    Other // removable, read-only or unknown: no local copy is offered
};

// The kind of storage a folder lies on (its mount, not only a drive root).
TDriveType DriveTypeOf(const QString &folder);
// The same for the program's folder, where a shared system program folder (/usr/bin and the
// like) counts as Other: it is not the program's own folder, so there is nothing to copy.
TDriveType ProgramFolderType(const QString &folder);

// Where the dialog reads and writes; Current() describes this run, tests give their own.
struct TShortcutInfoEnv
{
    QString programFile;     // the running program's full path
    QString programName;     // the name shown in link names and descriptions
    QString iniFile;         // the program's INI file of this user (connection lines)
    QString iniDefaultsFile; // the installation's beside the program, read under it
    QString targetFolder;    // the local folder the program is copied to
    QString desktopFolder;   // where the launcher goes
    QString currentHost;
    int currentPort = 0;
    TDriveType driveType = TDriveType::Other;
    // Starts the linked program without waiting; false when it could not be started.
    std::function<bool(const QString &program, const QStringList &arguments)> startProgram;

    static TShortcutInfoEnv Current();
};

class TfrmShortcutInfo : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmShortcutInfo(TShortcutInfoEnv env, QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QComboBox *cboConn = nullptr;
    QLineEdit *txtFile = nullptr;
    QToolButton *btnBrowse = nullptr;
    QCheckBox *cbxCopy = nullptr;
    QCheckBox *cbxRun = nullptr;
    QPushButton *btnOki = nullptr;
    QPushButton *btnCancel = nullptr;

    // The connection lines of the INI file; the one line of the current host and port when
    // it has none.
    static QStringList ConnectionLines(const QString &iniFile, const QString &host, int port,
                                       const QString &defaultsFile = QString());
    // The label (text before the first "/", trimmed) and the switches of a connection line.
    static QString LineLabel(const QString &line);
    static QString LineArguments(const QString &line);

    // The program to link: the local copy's path.
    QString LocalProgram() const;
    // The launcher written by the last OK; empty before.
    QString createdLink() const { return m_createdLink; }

    void btnOkiClick();
    void cbxCopyClick(bool checked);

private:
    void buildUi();
    void btnBrowseClick();
    // Copies when asked, writes the launcher and FileOnServer; returns the linked program.
    // Throws on a failed copy or launcher.
    QString createLink(const QString &line, const QString &commonFile, bool copy,
                       QStringList &arguments);

    TShortcutInfoEnv m_env;
    QString m_createdLink;
};
