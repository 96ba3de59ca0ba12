/*
 * Builds the modal dialog that asks for JPEG quality and grey conversion on export. The
 * constructor lays out the controls at fixed positions and registers the dialog in the global
 * JpegSetForm if that is still null. SavePic runs the dialog through that pointer and then reads
 * Quality and Grey, which take their answers straight from the controls.
 */
#include "ui/picture/jpegtulaj.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSlider>

TJpegSetForm* JpegSetForm = nullptr;

TJpegSetForm::TJpegSetForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("JpegSetForm"));
    setWindowTitle(QStringLiteral("JPG kép tulajdonságai"));
    setFixedSize(227, 142);
    setModal(true);

    GroupBox1 = new QGroupBox(QStringLiteral("Minősége :"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(0, 0, 225, 49);

    TrackBar1 = new QSlider(Qt::Horizontal, GroupBox1);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setGeometry(8, 16, 208, 30);
    TrackBar1->setRange(1, 100);
    // The same 95 that SavePic uses when there is no dialog, so the two should change together.
    TrackBar1->setValue(95);
    TrackBar1->setSingleStep(2);
    TrackBar1->setTickInterval(1);
    TrackBar1->setTickPosition(QSlider::TicksBelow);

    GroupBox2 = new QGroupBox(QStringLiteral("Tömörités"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(0, 48, 225, 57);

    CheckBox1 = new QCheckBox(QStringLiteral("Progresszív"), GroupBox2);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(16, 16, 97, 17);
    CheckBox1->setEnabled(false);

    CheckBox3 = new QCheckBox(QStringLiteral("Szürkeárnyalatos"), GroupBox2);
    CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
    CheckBox3->setGeometry(16, 32, 105, 17);

    Button1 = new QPushButton(QStringLiteral("&Ok"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(72, 112, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TJpegSetForm::Button1Click);

    setTabOrder(GroupBox1, GroupBox2);
    setTabOrder(GroupBox2, Button1);
    if (!JpegSetForm)
        JpegSetForm = this;
}

TJpegSetForm::~TJpegSetForm()
{
    // Only the registered instance clears the pointer, so destroying a second dialog leaves the
    // first one reachable.
    if (JpegSetForm == this)
        JpegSetForm = nullptr;
}

int TJpegSetForm::Quality() const
{
    return TrackBar1->value();
}

bool TJpegSetForm::Grey() const
{
    return CheckBox3->isChecked();
}

void TJpegSetForm::Button1Click()
{
    accept();
}
