/*
 * Lets the user type a map scale or derive one from a measured line, and closes with OK only once
 * the text reads as a scale. The scale field is the meeting point: calibration writes its result
 * there as text, and accepting parses whatever the field then holds, so a calibrated value can
 * still be edited by hand. The stored scale changes only on a successful accept. Both paths report
 * failure through the same error label and leave the dialog open.
 */
#include "ui/picture/scaledialog.h"

#include "app/core/pagescales.h"
#include "ui/picture/core/mapscale.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace {

// A length as typed: "1,5", "1.5" or "1 500"; 0 when it is none.
double ParseLength(QString text)
{
    // The comma is always taken as a decimal separator, never for thousands: "1,500" gives 1.5,
    // while "1.234,5" becomes "1.234.5", fails to convert and gives 0.
    text.remove(QLatin1Char(' ')).remove(QChar(0x00A0)).replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && value > 0 && std::isfinite(value) ? value : 0;
}

} // namespace

TScaleDialog::TScaleDialog(QWidget* parent, int64_t current, int dpi, bool dpiKnown, double linePixels)
    : QDialog(parent), dpi_(dpi), linePixels_(linePixels)
{
    setObjectName(QStringLiteral("ScaleDialog"));
    setWindowTitle(QStringLiteral("Méretarány"));
    auto* column = new QVBoxLayout(this);

    auto* form = new QFormLayout;
    ScaleEdit = new QLineEdit(current > 0 ? pagescales::ScaleText(current) : QString(), this);
    ScaleEdit->setObjectName(QStringLiteral("ScaleEdit"));
    ScaleEdit->setPlaceholderText(QStringLiteral("1 : 50 000"));
    form->addRow(QStringLiteral("A térkép &méretaránya:"), ScaleEdit);
    auto* dpiLabel = new QLabel(dpiKnown ? QStringLiteral("A lap felbontása: %1 dpi.").arg(dpi)
                                         : QStringLiteral("A lap nem adja meg a felbontását: %1 dpi-vel számol.").arg(dpi),
                                this);
    dpiLabel->setObjectName(QStringLiteral("DpiLabel"));
    form->addRow(dpiLabel);
    column->addLayout(form);

    auto* calibration = new QGroupBox(QStringLiteral("Kalibrálás"), this);
    calibration->setObjectName(QStringLiteral("Calibration"));
    auto* row = new QHBoxLayout(calibration);
    LengthEdit = new QLineEdit(calibration);
    LengthEdit->setObjectName(QStringLiteral("LengthEdit"));
    UnitBox = new QComboBox(calibration);
    UnitBox->setObjectName(QStringLiteral("UnitBox"));
    UnitBox->addItems({QStringLiteral("m"), QStringLiteral("km")});
    auto* compute = new QPushButton(QStringLiteral("&Számítás"), calibration);
    compute->setObjectName(QStringLiteral("CalibrateButton"));
    // The length field, unit box and button are created before this choice, so the public pointers
    // are valid in both cases. Without a line they join no layout and must be hidden, or they
    // would be drawn over the group's corner.
    if (linePixels > 0) {
        row->addWidget(new QLabel(QStringLiteral("A mért vonal (%1 képpont) valódi hossza:")
                                      .arg(mapscale::FormatNumber(linePixels, 0)),
                                  calibration));
        row->addWidget(LengthEdit);
        row->addWidget(UnitBox);
        row->addWidget(compute);
    } else {
        auto* hint = new QLabel(QStringLiteral("Mérj meg a „Távolság mérése” eszközzel egy ismert hosszúságú vonalat "
                                               "(a térkép méretvonalát vagy egy rácsnégyzet oldalát), "
                                               "majd nyisd meg újra ezt az ablakot."),
                                calibration);
        hint->setWordWrap(true);
        row->addWidget(hint);
        LengthEdit->hide();
        UnitBox->hide();
        compute->hide();
        calibration->setEnabled(false);
    }
    column->addWidget(calibration);
    connect(compute, &QPushButton::clicked, this, [this] { Calibrate(); });

    ErrorLabel = new QLabel(this);
    ErrorLabel->setObjectName(QStringLiteral("ErrorLabel"));
    ErrorLabel->setStyleSheet(QStringLiteral("color: #b00000"));
    ErrorLabel->setWordWrap(true);
    // A hidden widget takes no room in the layout, so the dialog has no gap here until there is an
    // error to show.
    ErrorLabel->hide();
    column->addWidget(ErrorLabel);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Mégse"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

bool TScaleDialog::Calibrate()
{
    const double length = ParseLength(LengthEdit->text());
    if (length <= 0) {
        ShowError(QStringLiteral("Add meg a mért vonal valódi hosszát, például 1 km."));
        return false;
    }
    // Index 1 is "km" by the order of addItems, so that order must not change alone: "1,5" with km
    // gives 1500 metres.
    const double metres = UnitBox->currentIndex() == 1 ? length * 1000 : length;
    const int64_t scale = mapscale::Calibrate(linePixels_, dpi_, metres);
    if (scale == 0) {
        ShowError(QStringLiteral("Ebből a hosszból nem 1 : 1 és 1 : 100 000 000 közötti méretarány adódik."));
        return false;
    }
    // Only the text is set here; done() reads it back, so ParseScale has to understand what
    // ScaleText writes.
    ScaleEdit->setText(pagescales::ScaleText(scale));
    ErrorLabel->hide();
    return true;
}

void TScaleDialog::done(int result)
{
    // accept() and reject() both end in done(), so the check here covers every way of accepting.
    // Returning without calling the base keeps the dialog open with the typed text intact; a
    // cancel skips the check and leaves scale_ at 0.
    if (result == QDialog::Accepted) {
        const std::optional<int64_t> scale = pagescales::ParseScale(ScaleEdit->text());
        if (!scale) {
            ShowError(QStringLiteral("A méretarány 1 : N alakú, N egész szám 1 és 100 000 000 között, "
                                     "például 1 : 50 000."));
            return;
        }
        // Stored before the base call, which emits the finished and accepted signals, so that
        // slots reading Scale() get the new value.
        scale_ = *scale;
    }
    QDialog::done(result);
}

void TScaleDialog::ShowError(const QString& text)
{
    ErrorLabel->setText(text);
    ErrorLabel->show();
}
