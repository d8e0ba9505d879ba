#pragma once

// The properties of a new demo frame: the demo's root folder, the screen's name, whether the
// hotspots are saved and the font and alignment of their texts; remembered in the [GLIMMET]
// section of the program's INI file.

#include <QColor>
#include <QDialog>
#include <QFont>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace settings {
class IniFile;
}

class TfrmGlimmetEdit : public QDialog
{
    Q_OBJECT
public:
    struct Choices
    {
        QString RootDir;
        QString ScreenName;
        bool SaveHotspots = false;
        QFont Font;
        QColor FontColor = Qt::black;
        int Alignment = 0; // 0 left, 1 right, 2 centre
    };

    TfrmGlimmetEdit(settings::IniFile *ini, QWidget *parent = nullptr);

    // Shows the dialog (the hotspots off and not offered for a clipboard picture); true when
    // the user pressed Ok and the close checks passed, with the choices, which are written
    // back to the INI file.
    static bool Execute(settings::IniFile *ini, Choices &choices, bool fromClipboard,
                        QWidget *parent = nullptr);

    // The root offered before the user chose one: a folder under the documents folder.
    static QString DefaultRootDir();

    QLineEdit *txtRootDir = nullptr;
    QPushButton *btnRootDir = nullptr; // the folder dialog
    QLineEdit *txtScreenName = nullptr;
    QCheckBox *cbxSaveHotSpots = nullptr;
    QCheckBox *cbxOverwrite = nullptr;
    QPushButton *btnExpolore = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    QGroupBox *grHotSpots = nullptr;
    QLabel *txtFont = nullptr;
    QPushButton *btnChangeFont = nullptr;
    QComboBox *cbAlignment = nullptr;

    QFont TextFont;
    QColor TextColor = Qt::black;

public slots:
    void accept() override;

private:
    void buildUi();
    void readSettings();
    void writeSettings();
    void showFont();
    void btnExpoloreClick();
    void btnChangeFontClick();
    void btnRootDirClick();
    void say(const QString &text, QWidget *focus);

    settings::IniFile *m_ini;
};
