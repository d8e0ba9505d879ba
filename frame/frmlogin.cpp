#include "frame/frmlogin.h"

#include "frame/connectionsettings.h"
#include "frame/logindefaults.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

// The dialog's background: a light sheet under a thin dark band, matching the splash.
QPixmap loginPicture(const QSize &size)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    QLinearGradient sheet(0, 0, 0, size.height());
    sheet.setColorAt(0, QColor(0xf4, 0xf7, 0xfb));
    sheet.setColorAt(1, QColor(0xdc, 0xe4, 0xee));
    p.fillRect(QRect(QPoint(0, 0), size), sheet);
    p.fillRect(QRect(0, 0, size.width(), 4), QColor(0x1f, 0x3a, 0x5f));
    p.setPen(QColor(0xa0, 0xa8, 0xb4));
    p.drawRect(QRect(QPoint(0, 0), size - QSize(1, 1)));
    return pixmap;
}

QLabel *caption(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

// Keeps the dialog under the splash while the window manager places the splash.
class SplashFollower : public QObject
{
public:
    SplashFollower(QWidget *splash, TfrmLoginBase *dialog) : m_splash(splash), m_dialog(dialog)
    {
        splash->installEventFilter(this);
    }
    ~SplashFollower() override
    {
        if (m_splash)
            m_splash->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_splash &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize))
            m_dialog->placeUnder(m_splash);
        return false;
    }

private:
    QPointer<QWidget> m_splash;
    TfrmLoginBase *m_dialog;
};

} // namespace

TfrmLoginBase::TfrmLoginBase(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmLogin"));
    buildUi();
}

TfrmLoginBase::~TfrmLoginBase() = default;

void TfrmLoginBase::buildUi()
{
    setFixedSize(549, 92);

    imgBackground = new QLabel(this);
    imgBackground->setObjectName(QStringLiteral("imgBackground"));
    imgBackground->setGeometry(rect());
    imgBackground->setScaledContents(true);
    imgBackground->setPixmap(loginPicture(size()));

    lblDomain = caption(this, "lblDomain", QStringLiteral("Domain:"), QRect(14, 16, 124, 18));
    lblUser = caption(this, "lblUser", QStringLiteral("User Name:"), QRect(148, 16, 124, 18));
    lblPassword =
        caption(this, "lblPassword", QStringLiteral("Password:"), QRect(282, 16, 124, 18));

    cboDomain = new QComboBox(this);
    cboDomain->setObjectName(QStringLiteral("cboDomain"));
    cboDomain->setEditable(true);
    cboDomain->setInsertPolicy(QComboBox::NoInsert);
    cboDomain->setGeometry(14, 38, 124, 26);
    lblDomain->setBuddy(cboDomain);

    txtUser = new QLineEdit(this);
    txtUser->setObjectName(QStringLiteral("txtUser"));
    txtUser->setGeometry(148, 38, 124, 26);
    lblUser->setBuddy(txtUser);

    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setGeometry(282, 38, 124, 26);
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    lblPassword->setBuddy(txtPassword);

    btnOk = new QPushButton(QStringLiteral(" OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setGeometry(424, 14, 110, 28);
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);

    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(424, 50, 110, 28);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(cboDomain, txtUser);
    setTabOrder(txtUser, txtPassword);
    setTabOrder(txtPassword, btnOk);
    setTabOrder(btnOk, btnCancel);
    cboDomain->setFocus();
}

void TfrmLoginBase::placeUnder(const QWidget *splash)
{
    // The splash's own area, which the program gave it: the splash is frameless, and its
    // frame is the window manager's, read as 1x1 until the manager has framed the window.
    const QRect s = splash->geometry();
    setFixedWidth(s.width());
    move(s.left(), s.bottom() + 1);
    imgBackground->setGeometry(rect());
}

void TfrmLoginBase::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!txtUser->text().isEmpty())
        txtPassword->setFocus();
}

bool TfrmLoginBase::Execute(const Factory &create, QWidget *splash, bool again)
{
    const TLoginDefaults defaults = TLoginDefaults::current();
    std::unique_ptr<TfrmLoginBase> dialog = create();
    std::unique_ptr<SplashFollower> follower;
    if (splash) {
        dialog->placeUnder(splash);
        follower = std::make_unique<SplashFollower>(splash, dialog.get());
    }

    const TLoginValues remembered = defaults.read();
    dialog->cboDomain->addItems(remembered.domains);
    dialog->cboDomain->setEditText(remembered.domain);
    dialog->txtUser->setText(remembered.userName);
    if (again) {
        // A refused login is typed again from what was typed, not from the profile, which
        // holds only logins the server accepted: usually only the password was wrong.
        const TConnectionSettings &typed = connectionSettings();
        dialog->cboDomain->setEditText(typed.GetDomain());
        dialog->txtUser->setText(typed.GetLoginUser());
        dialog->txtPassword->setFocus();
    }
    // The password is typed at every start; it is never kept in the profile.
    dialog->txtPassword->clear();

    const bool ok = dialog->exec() == QDialog::Accepted;

    const QString domain = dialog->cboDomain->currentText();
    const QString user = dialog->txtUser->text();
    TConnectionSettings &cs = connectionSettings();
    cs.SetUserDomain(domain, user);
    cs.SetUserCode(dialog->txtPassword->text());

    // The domain and user are remembered only once the server has accepted them
    // (TLoginHandler): a refused login, perhaps with a password typed into the domain box,
    // leaves nothing in the profile.
    return ok;
}
