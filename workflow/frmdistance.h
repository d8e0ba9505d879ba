#pragma once

// The distance calculator: miles between two places, each given by ZIP code or by city and
// state, as the server computes them.

#include "frame/frmeditdata.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace net {
class Dataset;
}

class TfrmDistance : public TfrmEditData
{
    Q_OBJECT
public:
    explicit TfrmDistance(QWidget *parent = nullptr);
    ~TfrmDistance() override;

    // The auto-created form "frmDistance"; owner decides its lifetime.
    static TfrmDistance *CreateAutoForm(QObject *owner);

    // The server's answer for places it cannot measure.
    static constexpr int kNoDistance = 50000;
    static QString ZipError()
    {
        return QStringLiteral("Error calculating distance. Please check zip codes.");
    }
    static QString CityError()
    {
        return QStringLiteral("Error calculating distance. Please check city and state.");
    }

    // The last distance calculated.
    int Distance = 0;

    QComboBox *txtState1 = nullptr;
    QComboBox *txtState2 = nullptr;
    QComboBox *txtCity1 = nullptr;
    QComboBox *txtCity2 = nullptr;
    QLineEdit *txtZip1 = nullptr;
    QLineEdit *txtZip2 = nullptr;
    QPushButton *btnDecode1 = nullptr;
    QPushButton *btnDecode2 = nullptr;
    QComboBox *cmbMeasurement = nullptr;
    QPushButton *Button1 = nullptr;
    QLabel *lblDistance = nullptr;

    net::Dataset *adsStates1 = nullptr;
    net::Dataset *adsStates2 = nullptr;
    net::Dataset *adsCities1 = nullptr;
    net::Dataset *adsCities2 = nullptr;
    net::Dataset *adsDistanceZips = nullptr;
    net::Dataset *adsDistanceCities = nullptr;

public slots:
    // Decodes the ZIP of the side whose button was pressed (1 or 2).
    void btnDecode1Click(int side);
    void Button1Click();

protected:
    void BeforeFirstShow() override;
    // The dialog has no row of its own: its row dataset is never opened.
    void OpenData() override;
    void RefreshData() override;

private:
    struct Side
    {
        QComboBox *state;
        QComboBox *city;
        QLineEdit *zip;
        net::Dataset *states;
        net::Dataset *cities;
    };
    Side side(int index) const;
    void buildUi();
    void openLists();
    void fillItems(QComboBox *combo, net::Dataset *list, const QString &field);
    void selectState(const Side &s, const QString &state);
    void calculate();
};

// The form "frmDistance" once the program created it; null before.
TfrmDistance *frmDistance();
