#include "ui/statistics/statisztika.h"

#include "controls/ColorAlignedListBox.h"

#include <QCloseEvent>
#include <QFont>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QResizeEvent>

#include <algorithm>

namespace {

// The live statistics windows, in order of creation.
std::vector<TStatisticsForm*>& Registry()
{
    static std::vector<TStatisticsForm*> forms;
    return forms;
}

} // namespace

TStatisticsForm::TStatisticsForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StatisticsForm"));
    setWindowTitle(QStringLiteral("StatisticsForm"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    resize(374, 281);

    ColorAlignedListBox1 = new TColorAlignedListBox(this);
    ColorAlignedListBox1->setObjectName(QStringLiteral("ColorAlignedListBox1"));
    ColorAlignedListBox1->setGeometry(0, 0, 345, 241);
    ColorAlignedListBox1->SetItemHeight(16);
    ColorAlignedListBox1->Items().Assign(QStringList{QStringLiteral("§ACSB1§Kandrelo"), QString(), QString()});

    Registry().push_back(this);
    FormCreate();
}

TStatisticsForm::~TStatisticsForm()
{
    auto& forms = Registry();
    forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
}

void TStatisticsForm::AddLine(const QString& line)
{
    ColorAlignedListBox1->Items().Add(line);
}

void TStatisticsForm::FormCreate()
{
    resize(200, 100);
    FormResize();
}

void TStatisticsForm::FormResize()
{
    ColorAlignedListBox1->resize(width(), height());
    // Centred, right-aligned and proportional positions depend on the width, so every item is drawn again.
    ColorAlignedListBox1->viewport()->update();
}

const std::vector<TStatisticsForm*>& TStatisticsForm::Instances()
{
    return Registry();
}

void TStatisticsForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

// MDI specifics: closing a statistics window minimises it instead, so that it
// keeps its lines and goes on receiving new ones.
void TStatisticsForm::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (auto* subWindow = qobject_cast<QMdiSubWindow*>(parentWidget()))
        subWindow->showMinimized();
    else
        showMinimized();
}

void DeliverToStatisticsWindows(const QString& line)
{
    for (TStatisticsForm* form : TStatisticsForm::Instances())
        form->AddLine(line);
}

TStatisticsForm* OpenStatisticsWindow(QMdiArea& area)
{
    auto* form = new TStatisticsForm;
    const QSize client = form->size();
    QMdiSubWindow* subWindow = area.addSubWindow(form);
    subWindow->show();
    // The sub-window's frame goes around the form's client area of 200 x 100.
    subWindow->resize(subWindow->size() - form->size() + client);
    // The area places a new window after the last one, even past its visible
    // part; a new statistics window stands wholly in view, on top.
    const QRect visible = area.viewport()->rect();
    subWindow->move(std::clamp(subWindow->x(), 0, std::max(0, visible.width() - subWindow->width())),
                    std::clamp(subWindow->y(), 0, std::max(0, visible.height() - subWindow->height())));
    subWindow->raise();
    area.setActiveSubWindow(subWindow);
    return form;
}
