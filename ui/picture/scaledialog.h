#pragma once

#include <QDialog>

#include <cstdint>

class QComboBox;
class QLabel;
class QLineEdit;

// "Méretarány": asks for the scale of a map page as "1 : N", or works it out
// from a measured line of known ground length (calibration). It closes with
// OK only on a scale from 1 : 1 to 1 : 100 000 000.
class TScaleDialog : public QDialog {
    Q_OBJECT
public:
    // current: the page's scale now (0: none); dpi and whether the page's
    // header gave it; linePixels: the measured line's length in page pixels
    // (0: none, and calibration waits for one).
    TScaleDialog(QWidget* parent, int64_t current, int dpi, bool dpiKnown, double linePixels);

    // The scale chosen, once accepted.
    int64_t Scale() const { return scale_; }

    // Works the scale out from the length typed for the measured line; false
    // (and the reason shown) when it cannot.
    bool Calibrate();

    void done(int result) override;

    QLineEdit* ScaleEdit;
    QLineEdit* LengthEdit;
    QComboBox* UnitBox;
    QLabel* ErrorLabel;

private:
    void ShowError(const QString& text);

    int dpi_;
    double linePixels_;
    int64_t scale_ = 0;
};
