/*
 * Builds the main frame with its tool bar, menus and status bar, and routes the user's commands to
 * the picture windows. The constructor makes the controls; the first activation makes the
 * contents, thumbnail and picture windows, then loads a first page unless the session brings its
 * own. Tool bar controls wait in the hidden BufferPanel until ToolbarActivater moves a set of them
 * onto the bar. Buttons and menu items for the view modes meet in SzabadmeretezesClick, which
 * tells them apart by Sender, and the checked button of Group1 stands for the chosen mode.
 */
#include "ui/main/main.h"

#include "app/adatok.h"
#include "controls/ShadowLabel.h"
#include "controls/core/tcolor.h"
#include "platform/application.h"
#include "platform/core/volume.h"
#include "platform/messagedialog.h"
#include "platform/windowsystem.h"
#include "ui/contents/findbar.h"
#include "ui/contents/konyvtar.h"
#include "ui/contents/thumbnail.h"
#include "ui/main/atlasopening.h"
#include "ui/main/core/arrangement.h"
#include "ui/main/fullscreen.h"
#include "ui/main/bookmarks.h"
#include "ui/main/icons.h"
#include "ui/main/lateplacement.h"
#include "ui/main/session.h"
#include "ui/picture/core/viewgeometry.h"
#include "ui/picture/core/viewinput.h"
#include "ui/picture/history.h"
#include "ui/picture/kep.h"
#include "ui/picture/measuring.h"
#include "ui/picture/overview.h"
#include "ui/picture/clipboard.h"
#include "ui/picture/printing.h"
#include "ui/statistics/statisztika.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QFrame>
#include <QHBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <utility>

// Set by the first frame constructed while it is null, and cleared by the destructor of that same
// frame.
TMainForm* MainForm = nullptr;

namespace {

const QString kCaption = QStringLiteral("Térképtári Műhely : Kandrelo");

// The zoom track bar's positions as zoom percents.
constexpr const auto& kZoomTable = view::kZoomSteps;

// The status texts of the tool bar buttons, shown while the pointer is over one.
constexpr std::array<std::pair<const char*, const char*>, 8> kStatusTexts = {{
    {"Nyomtatas", "A kép kimentése JPG formátumban."},
    {"Szabadmeretezes", "A kép szabadon méretezhetővé, mozgathatóvá állítása."},
    {"Teljesmeret", "A kép valódi nagyságban szabadon mozgathatóvá állítása."},
    {"Teljesmeret2", "A kép az ablak méretéhez torzítottá állítása."},
    {"CloseButton", "Kilépés a programból."},
    {"Nyomkovetes", "A kurzor követése a képen, és a kurzor körüli képrészlet megjelenítése."},
    {"AblakRendezoButton", "Az ablakok elrendezése."},
    {"gykep", "Kis kép megjelenítése."},
}};

// Looks the object name up in kStatusTexts. A name that is not there gives an empty string, which
// the callers take as "no text of its own".
QString StatusTextOf(const QString& name)
{
    for (const auto& [button, text] : kStatusTexts)
        if (name == QLatin1String(button))
            return QString::fromUtf8(text);
    return QString();
}

// A screen reader announces a control by its hint and describes it by its status text.
void DescribeForScreenReaders(QWidget* control, const QString& hint)
{
    if (hint.isEmpty())
        return;
    control->setAccessibleName(hint);
    const QString text = StatusTextOf(control->objectName());
    // The track bars have no entry in kStatusTexts, so their hint serves as the description too.
    control->setAccessibleDescription(text.isEmpty() ? hint : text);
}

} // namespace

// The order matters: the tool bar and BufferPanel must exist before BuildToolbarControls, which
// parents the buttons to the one and moves ssep to the other. placement_ is made ahead of the body
// because resizeEvent uses it without a check.
TMainForm::TMainForm(QWidget* parent) : TMdiFrame(parent), placement_(new LatePlacement(*this))
{
    if (!MainForm)
        MainForm = this;
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(kCaption);
    setGeometry(210, 252, 782, 375);

    ButtonToolBar = new QFrame(this);
    ButtonToolBar->setObjectName(QStringLiteral("ButtonToolBar"));
    ButtonToolBar->setFixedHeight(29);
    ButtonToolBar->setFrameShape(QFrame::Panel);
    ButtonToolBar->setFrameShadow(QFrame::Raised);
    auto* row = new QHBoxLayout(ButtonToolBar);
    row->setContentsMargins(1, 2, 1, 2);
    row->setSpacing(0);
    // This stretch stays the last item of the row and pushes the controls to the left.
    // MoveToToolbar and ToolbarActivater both count on it being there.
    row->addStretch(1);
    CentralLayout()->insertWidget(0, ButtonToolBar);

    // Stays hidden: it is the parent of the controls that are not on the tool bar at the moment,
    // which keeps them alive and out of sight.
    BufferPanel = new QFrame(this);
    BufferPanel->setObjectName(QStringLiteral("BufferPanel"));
    BufferPanel->setVisible(false);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(false);
    setStatusBar(StatusBar1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(2000);
    connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    Timer1->start();

    BuildToolbarControls();
    BuildMenu();
    // Connected before FormActivate makes the first picture window, so that one is followed as
    // well.
    connect(this, &TMainForm::PictureFormMade, this, &TMainForm::FollowPictureForm);

    // The statistics window has no menu item or button: Ctrl+Shift+S opens one.
    auto* statistics = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), this);
    statistics->setObjectName(QStringLiteral("StatisticsShortcut"));
    connect(statistics, &QShortcut::activated, this, [this] { OpenStatisticsWindow(*MdiArea()); });

    // Ctrl+F looks for a place in the contents, whatever child is active.
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    find->setObjectName(QStringLiteral("FindShortcut"));
    connect(find, &QShortcut::activated, this, [] {
        // The contents window is made at the first activation, so the shortcut can come before
        // there is one.
        if (LibraryForm)
            LibraryForm->FindBar->Open();
    });

    setAcceptDrops(true);
    FormCreate();
}

TMainForm::~TMainForm()
{
    fullscreen::Forget();
    // The children go after this body; they must not call back into a frame that is half gone.
    if (MainForm == this)
        MainForm = nullptr;
}

// Makes a flat button in the hidden BufferPanel; it appears once MoveToToolbar takes it. The
// object name is also the key to its status text, so renaming a button here means renaming it in
// kStatusTexts.
QToolButton* TMainForm::SpeedButton(const QString& name, const QString& hint, int width)
{
    auto* button = new QToolButton(BufferPanel);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFixedSize(width, 22);
    button->setIconSize(QSize(16, 16));
    button->setToolTip(hint);
    DescribeForScreenReaders(button, hint);
    // A click leaves the keyboard focus where it was, so the window being worked in keeps its
    // keys.
    button->setFocusPolicy(Qt::NoFocus);
    if (!hint.isEmpty()) {
        // Without tracking, move events arrive only while a mouse button is held. With it,
        // hovering reaches eventFilter, which shows the status text.
        button->setMouseTracking(true);
        button->installEventFilter(this);
    }
    return button;
}

// A spacer in the form of a disabled button. Its empty hint makes SpeedButton leave out the mouse
// tracking and the event filter.
QToolButton* TMainForm::Gap(const QString& name, int width)
{
    QToolButton* gap = SpeedButton(name, QString(), width);
    gap->setEnabled(false);
    return gap;
}

// Positions run from 0 to maximum in steps of one. They are indexes or small factors that the
// change handlers translate, not percents.
QSlider* TMainForm::TrackBar(const QString& name, const QString& hint, int width, int maximum)
{
    auto* bar = new QSlider(Qt::Horizontal, BufferPanel);
    bar->setObjectName(name);
    bar->setToolTip(hint);
    DescribeForScreenReaders(bar, hint);
    bar->setFixedSize(width, 25);
    bar->setRange(0, maximum);
    bar->setValue(0);
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setTickInterval(1);
    bar->setPageStep(1);
    return bar;
}

void TMainForm::BuildToolbarControls()
{
    auto withDisabled = [](const QPixmap& picture) {
        QIcon icon(picture);
        icon.addPixmap(icons::Greyed(picture), QIcon::Disabled);
        return icon;
    };
    // The state is set before the connection is made, and clicked comes from the user and not from
    // setChecked, so building the bar runs no command.
    auto checkable = [this](QToolButton* button, bool down) {
        button->setCheckable(true);
        button->setChecked(down);
        connect(button, &QToolButton::clicked, this, [this, button] { SzabadmeretezesClick(button); });
    };

    Nyomtatas = SpeedButton(QStringLiteral("Nyomtatas"), QStringLiteral("JPG kimentés"));
    Nyomtatas->setIcon(withDisabled(icons::ExportJpeg()));
    connect(Nyomtatas, &QToolButton::clicked, this, [this] { SzabadmeretezesClick(Nyomtatas); });

    Szabadmeretezes = SpeedButton(QStringLiteral("Szabadmeretezes"), QStringLiteral("Szabad nagyitás/kicsinyités"));
    Szabadmeretezes->setIcon(icons::Magnifier());
    checkable(Szabadmeretezes, true);

    TrackBar1 = TrackBar(QStringLiteral("TrackBar1"), QStringLiteral("Méretezés"), 150, 10);
    // valueChanged fires for changes made by code as well as by the user, so moving the slider
    // from a program path also zooms the active picture.
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { Guarded([this] { TrackBar1Change(); }); });

    sep1 = Gap(QStringLiteral("sep1"), 8);

    Teljesmeret = SpeedButton(QStringLiteral("Teljesmeret"), QStringLiteral("100% méret"));
    Teljesmeret->setIcon(icons::Magnifier100());
    checkable(Teljesmeret, false);

    Teljesmeret2 = SpeedButton(QStringLiteral("Teljesmeret2"), QStringLiteral("Teljes kép"));
    Teljesmeret2->setIcon(icons::MagnifierCrossed());
    checkable(Teljesmeret2, false);

    // Exclusive, so checking one mode button unchecks the other two. SzabadmeretezesClick relies
    // on this when a menu item checks a button on the user's behalf. Nyomkovetes and gykep stay
    // outside the group because they switch independently of the mode.
    Group1 = new QButtonGroup(this);
    Group1->setExclusive(true);
    Group1->addButton(Szabadmeretezes);
    Group1->addButton(Teljesmeret);
    Group1->addButton(Teljesmeret2);

    Nyomkovetes = SpeedButton(QStringLiteral("Nyomkovetes"), QStringLiteral("Nyomkövetés"));
    Nyomkovetes->setIcon(icons::PointerTrail());
    checkable(Nyomkovetes, true);

    sep2 = Gap(QStringLiteral("sep2"), 8);

    ssep = SpeedButton(QStringLiteral("ssep"), QString(), 8);
    ssep->setIcon(icons::RaisedBar());
    ssep->setIconSize(QSize(6, 16));

    TrackBar2 = TrackBar(QStringLiteral("TrackBar2"), QStringLiteral("Nyomkövető méretezése"), 42, 2);
    connect(TrackBar2, &QSlider::valueChanged, this, &TMainForm::TrackBar2Change);

    CloseButton = SpeedButton(QStringLiteral("CloseButton"), QStringLiteral("Kilépés"));
    CloseButton->setIcon(withDisabled(icons::Door()));
    connect(CloseButton, &QToolButton::clicked, this, [this] { NonvariantClick(CloseButton); });

    sepn1 = Gap(QStringLiteral("sepn1"), 7);

    gykep = SpeedButton(QStringLiteral("gykep"), QStringLiteral("Gyorskép"));
    gykep->setIcon(icons::SmallPicture());
    checkable(gykep, true);

    AblakRendezoButton = SpeedButton(QStringLiteral("AblakRendezoButton"), QStringLiteral("Ablakok elrendezése"));
    AblakRendezoButton->setIcon(icons::TiledWindows());
    connect(AblakRendezoButton, &QToolButton::clicked, this, &TMainForm::Ablakokelrendezse1Click);

    sepn2 = Gap(QStringLiteral("sepn2"), 8);

    auto* shadowLabel = new TShadowLabel(BufferPanel);
    shadowLabel->setObjectName(QStringLiteral("ShadowLabel1"));
    shadowLabel->SetAutoSize(false);
    shadowLabel->resize(176, 17);
    shadowLabel->SetCaption(QStringLiteral("Kandrelo v1.0"));
    QFont labelFont = shadowLabel->font();
    labelFont.setPointSize(12);
    shadowLabel->setFont(labelFont);
    shadowLabel->SetColor(clBtnFace);
    shadowLabel->SetFontColor(clHighlightText);
    shadowLabel->SetShadow({true, clBtnShadow, 1});
    ShadowLabel1 = shadowLabel;

    // ssep stands on the tool bar as it is designed; the first set puts it back in place.
    MoveToToolbar(ssep);
}

// Builds the menus from left to right. The object names matter beyond this method, since other
// code can find an action by its name as fullscreen does. Commands that need a page look up the
// active child at the moment they are triggered, so no window pointer is kept that could outlive
// its window.
void TMainForm::BuildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    auto item = [](QMenu* menu, const QString& name, const QString& text, const QPixmap& image) {
        QAction* action = menu->addAction(QIcon(image), text);
        action->setObjectName(name);
        return action;
    };

    Atlasz1 = bar->addMenu(QStringLiteral("&Atlasz"));
    Atlasz1->setObjectName(QStringLiteral("Atlasz1"));
    Ablakokelrendezse1 = item(Atlasz1, QStringLiteral("Ablakokelrendezse1"), QStringLiteral("&Ablakok elrendezése"),
                              icons::TiledWindows());
    connect(Ablakokelrendezse1, &QAction::triggered, this, &TMainForm::Ablakokelrendezse1Click);
    N1 = Atlasz1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    Kilps1 = item(Atlasz1, QStringLiteral("Kilps1"), QStringLiteral("&Kilépés"), icons::Door());
    connect(Kilps1, &QAction::triggered, this, &TMainForm::Kilps1Click);
    atlasopening::AddMenuItems(*this);

    Nyomtats1 = bar->addMenu(QStringLiteral("N&yomtatás"));
    Nyomtats1->setObjectName(QStringLiteral("Nyomtats1"));
    Belltsok1 = Nyomtats1->addAction(QStringLiteral("&Beállítások"));
    Belltsok1->setObjectName(QStringLiteral("Belltsok1"));
    Nyomtats2 = item(Nyomtats1, QStringLiteral("Nyomtats2"), QStringLiteral("&Nyomtatás"), icons::Printer());
    Nyomtats2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(Belltsok1, &QAction::triggered, this, [this] { Guarded([this] { printing::PageSetup(this); }); });
    connect(Nyomtats2, &QAction::triggered, this, [this] {
        if (auto* P = qobject_cast<TPictureForm*>(ActiveMDIChild()))
            Guarded([P] { printing::Print(*P); });
    });

    Nagyts1 = bar->addMenu(QStringLiteral("&Nagyítás"));
    Nagyts1->setObjectName(QStringLiteral("Nagyts1"));
    Szabad1 = item(Nagyts1, QStringLiteral("Szabad1"), QStringLiteral("&Szabad"), icons::Magnifier());
    N1001 = item(Nagyts1, QStringLiteral("N1001"), QStringLiteral("100%-os &méret"), icons::Magnifier100());
    Teljeskp1 = item(Nagyts1, QStringLiteral("Teljeskp1"), QStringLiteral("&Teljes kép"), icons::MagnifierCrossed());
    const std::array<std::pair<QAction*, Qt::Key>, 3> keys = {
        {{Szabad1, Qt::Key_F1}, {N1001, Qt::Key_F2}, {Teljeskp1, Qt::Key_F3}}};
    for (const auto& [action, key] : keys) {
        action->setShortcut(QKeySequence(key));
        connect(action, &QAction::triggered, this, [this, a = action] { SzabadmeretezesClick(a); });
    }

    Kvets1 = bar->addMenu(QStringLiteral("&Követés"));
    Kvets1->setObjectName(QStringLiteral("Kvets1"));
    Gyorskp1 = item(Kvets1, QStringLiteral("Gyorskp1"), QStringLiteral("&Gyorskép"), icons::SmallPicture());
    Nyomlvets1 = item(Kvets1, QStringLiteral("Nyomlvets1"), QStringLiteral("&Nyomkövetés"), icons::PointerTrail());
    for (QAction* action : {Gyorskp1, Nyomlvets1}) {
        action->setCheckable(true);
        action->setChecked(true);
        connect(action, &QAction::triggered, this, [this, action] {
            // Qt has already flipped the check mark by the time triggered arrives, so it is set
            // again here.
            action->setChecked(true); // both stay checked for the whole run
            NonvariantClick(action);
        });
    }

    Lap1 = bar->addMenu(QStringLiteral("&Lap"));
    Lap1->setObjectName(QStringLiteral("Lap1"));
    // Passed as a function and not as a pointer, because the front window changes as windows open,
    // close and come forward.
    AddHistoryCommands(*Lap1, *this, [this] { return FrontPictureForm(); });
    AddBookmarksMenu(*this);
    AddMeasureMenu(*this);
    Nezet1 = bar->addMenu(QStringLiteral("Né&zet"));
    Nezet1->setObjectName(QStringLiteral("Nezet1"));
    fullscreen::AddMenuItem(*this, *Nezet1);
    Masolas1 = Lap1->addAction(QStringLiteral("Másolás"));
    Masolas1->setObjectName(QStringLiteral("Masolas1"));
    Masolas1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(Masolas1, &QAction::triggered, this, [this] {
        if (auto* P = qobject_cast<TPictureForm*>(ActiveMDIChild()))
            clipboard::CopyShownPart(*P);
    });
    Egeszlapmasolasa1 = Lap1->addAction(QStringLiteral("Az egész lap másolása"));
    Egeszlapmasolasa1->setObjectName(QStringLiteral("Egeszlapmasolasa1"));
    Egeszlapmasolasa1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    connect(Egeszlapmasolasa1, &QAction::triggered, this, [this] {
        if (auto* P = qobject_cast<TPictureForm*>(ActiveMDIChild()))
            clipboard::CopyPage(*P);
    });
    Lap1->addAction(Nyomtats2); // the same command, with its Ctrl+P
    // Activation is one of two occasions for refreshing these commands; the other is a page
    // change, connected for each new picture window in FollowPictureForm.
    connect(MdiArea(), &QMdiArea::subWindowActivated, this, &TMainForm::UpdatePageCommands);
    // Must come after the four page actions are made, since it uses them without a check. At this
    // point there is no picture window, so they start disabled.
    UpdatePageCommands();
    overview::AddMenuItems(*this);
}

// Runs once for each new picture window, through PictureFormMade. It attaches the view history and
// the overview, and has the page commands refreshed when the window's page changes.
void TMainForm::FollowPictureForm(TPictureForm* window)
{
    AttachViewHistory(*window);
    overview::Watch(*window);
    connect(window, &TPictureForm::PageChanged, this, &TMainForm::UpdatePageCommands);
}

// Appends a control to the right end of the bar. With four controls and the stretch the count is
// 5, so the new one goes in at index 4 and the stretch moves to 5. Changing the parent hides a
// widget, hence the show() at the end.
void TMainForm::MoveToToolbar(QWidget* control)
{
    auto* row = static_cast<QHBoxLayout*>(ButtonToolBar->layout());
    control->setParent(ButtonToolBar);
    row->insertWidget(row->count() - 1, control); // before the closing stretch
    control->show();
}

// Replaces the whole content of the bar: what is on it goes back to BufferPanel, then the common
// controls and those of the given set are appended in display order. A control may belong to
// several sets, as gykep does, because it is moved and not copied. Any other value of set, such as
// ToolbarNone, leaves just the common controls.
void TMainForm::ToolbarActivater(int set)
{
    auto* row = static_cast<QHBoxLayout*>(ButtonToolBar->layout());
    // Starts at count - 2 to spare the closing stretch: with four controls the count is 5 and the
    // loop runs from 3 to 0. Going backwards keeps the indexes still to be visited valid while
    // items are removed.
    for (int i = row->count() - 2; i >= 0; --i) {
        QWidget* control = row->itemAt(i)->widget();
        row->removeWidget(control);
        control->setParent(BufferPanel);
    }
    for (QWidget* control : {static_cast<QWidget*>(ssep), static_cast<QWidget*>(CloseButton),
                             static_cast<QWidget*>(AblakRendezoButton), static_cast<QWidget*>(sepn2)})
        MoveToToolbar(control);
    if (set == ToolbarLibrary) {
        MoveToToolbar(gykep);
    } else if (set == ToolbarPicture) {
        for (QWidget* control : {static_cast<QWidget*>(Nyomtatas), static_cast<QWidget*>(sep1),
                                 static_cast<QWidget*>(Szabadmeretezes), static_cast<QWidget*>(Teljesmeret),
                                 static_cast<QWidget*>(Teljesmeret2), static_cast<QWidget*>(TrackBar1),
                                 static_cast<QWidget*>(sep2), static_cast<QWidget*>(Nyomkovetes),
                                 static_cast<QWidget*>(TrackBar2)})
            MoveToToolbar(control);
    } else if (set == ToolbarQuickView) {
        for (QWidget* control :
             {static_cast<QWidget*>(gykep), static_cast<QWidget*>(Nyomkovetes), static_cast<QWidget*>(TrackBar2)})
            MoveToToolbar(control);
    }
}

void TMainForm::kilepgombClick()
{
    close();
}

void TMainForm::Kilps1Click()
{
    close();
}

void TMainForm::NonvariantClick(QObject* Sender)
{
    if (Sender == CloseButton)
        close();
}

// Asks before closing, whichever way the close was requested. The answer is the index of the
// chosen button, so 0 is "&Igen"; any other value keeps the program open and leaves full screen
// and the session untouched.
void TMainForm::closeEvent(QCloseEvent* event)
{
    const int answer = ShowMessage({QStringLiteral("Kérdés"), QStringLiteral("Biztosan ki szeretnél lépni?"),
                                    MessageRequest::Icon::Question,
                                    {QStringLiteral("&Igen"), QStringLiteral("&Nem")}, 0, 1});
    if (answer == 0) {
        event->accept();
        // The session keeps the windows where they are outside full screen.
        fullscreen::Leave(*this);
        session::WriteNow();
    }
    else
        event->ignore();
}

// Ends the construction with the smallest tool bar and arms the first activation, which event()
// then carries out once.
void TMainForm::FormCreate()
{
    ToolbarActivater(ToolbarNone);
    FirstActivation = true;
}

bool TMainForm::event(QEvent* event)
{
    // The child windows are made before the base class handles the activation.
    if (event->type() == QEvent::WindowActivate && FirstActivation)
        Guarded([this] { FormActivate(); });
    // A platform that never activates the window still gets its first activation once it is shown.
    if (event->type() == QEvent::Show && FirstActivation)
        QTimer::singleShot(0, this, [this] {
            // Checked again because a real activation may have come between the show and this
            // timer. FormActivate clears the flag, so whichever comes first does the work.
            if (FirstActivation)
                Guarded([this] { FormActivate(); });
        });
    return TMdiFrame::event(event);
}

void TMainForm::FormActivate()
{
    if (!FirstActivation)
        return;
    // Set before anything else can turn the event loop and activate the frame again.
    FirstActivation = false;
    // The three windows get the frame as their owner. They must exist before the layout below,
    // which finds them among the frame's children.
    auto* library = new TLibraryForm(this);
    new TThumbnailForm(this);
    new TPictureForm(this);

    // The first page is still decoding on the workers: time to make the
    // buffer the frame's first paint goes into.
    PreparePaintBuffer(true);
    // n counts from 1, so n = 1 reads DataBase[0], and 0 means there is nothing to load. When the
    // session replaces the first load, n is set to 0 and the contents are not searched. An entry
    // whose Page is 0 is passed over too.
    const int n = session::ReplacesFirstLoad() ? 0 : library->SearchforNode(library->TreeView1->topLevelItem(0));
    if (n >= 1 && DataBase[n - 1].Page != 0) {
        const int page = DataBase[n - 1].Page;
        Guarded([library, page] { library->PicLoad(page); });
    }

    for (const QString& line : VolumeLines(QueryVolume(QDir::currentPath())))
        SendStat(line);
    // Comes after the windows are made, because LatePlacement notes their number and drops the
    // layout when it differs at a later resize.
    KeepLayout([this] { Ablakokelrendezse1Click(); });
    session::Begin(*this, *library);
    overview::RestoreShown(*this);
}

// Hands a line on in two ways: to whoever is connected to the signal, and directly to the
// statistics windows.
void TMainForm::SendStat(const QString& line)
{
    emit StatLine(line);
    DeliverToStatisticsWindows(line);
}

void TMainForm::ShowMaximizedFrame()
{
    // A window manager maximises the frame and keeps 210, 252, 782 x 375 for its
    // restored state. Without one a maximise request goes unanswered, so the
    // frame takes the screen's working area itself; there is nothing to restore then.
    if (!windowsystem::MaximisesWindows())
        if (const QScreen* screen = this->screen())
            setGeometry(screen->availableGeometry());
    showMaximized();
}

// Takes the first picture window in the list of children, or nullptr when there is none. Unlike
// the commands that ask for ActiveMDIChild, it still finds a window while the contents window is
// the active one.
TPictureForm* TMainForm::FrontPictureForm() const
{
    const std::vector<TPictureForm*> pictures = ChildrenOf<TPictureForm>();
    return pictures.empty() ? nullptr : pictures.front();
}

namespace {

// The one local folder or file a drag brings; empty for anything else.
QString DroppedPath(const QMimeData* data)
{
    // The tests run from left to right: the null test protects the calls after it, and the count
    // is checked before the first URL is read. Two files dropped together, or a web address, give
    // an empty path.
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().constFirst().isLocalFile())
        return QString();
    return data->urls().constFirst().toLocalFile();
}

} // namespace

// Unless the drag is accepted here, Qt delivers no drop. Whether the path really is an atlas is
// left to OpenAtlas.
void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (!DroppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event)
{
    const QString path = DroppedPath(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    // After the drop has ended: the drag's source waits for its answer, not for the atlas.
    QMetaObject::invokeMethod(this, [this, path] { Guarded([this, path] { atlasopening::OpenAtlas(*this, path); }); },
                              Qt::QueuedConnection);
}

int TMainForm::StatusBarHeight() const
{
    return StatusBar1->height();
}

// Makes the layout at once; whether it is also kept for later sizes is decided by LatePlacement.
void TMainForm::KeepLayout(std::function<void()> layout)
{
    placement_->Keep(std::move(layout));
}

void TMainForm::ReleaseLayout()
{
    placement_->Release();
}

// Does nothing further unless a layout is being kept; ordinary resizing leaves the child windows
// where the user put them.
void TMainForm::resizeEvent(QResizeEvent* event)
{
    TMdiFrame::resizeEvent(event);
    placement_->FrameResized();
}

// The contents and thumbnail windows place themselves through FormPos. The picture windows share
// the picture area, and the grid is computed from the present client size, so the same method
// serves the button, the menu item and the repeated layout after a late resize.
void TMainForm::Ablakokelrendezse1Click()
{
    for (TLibraryForm* library : ChildrenOf<TLibraryForm>())
        library->FormPos();
    for (TThumbnailForm* thumbnail : ChildrenOf<TThumbnailForm>())
        thumbnail->FormPos();
    const std::vector<TPictureForm*> pictures = ChildrenOf<TPictureForm>();
    const std::vector<arrangement::WindowRect> places =
        arrangement::PictureGrid(int(pictures.size()), ClientWidth(), ClientHeight(), StatusBarHeight());
    // Places and pictures are matched by index, so the order of the child list decides which
    // window gets which cell. With no picture window there are no places and the loop does not
    // run.
    for (size_t m = 0; m < places.size(); ++m) {
        pictures[m]->SetLeft(places[m].Left);
        pictures[m]->SetTop(places[m].Top);
        pictures[m]->SetWidth(places[m].Width);
        pictures[m]->SetHeight(places[m].Height);
    }
}

// The commands act on the active child, so they are enabled only when that is a picture window
// with a loaded image. They go grey while the contents window is active, even if a picture is open
// behind it.
void TMainForm::UpdatePageCommands()
{
    const auto* P = qobject_cast<TPictureForm*>(ActiveMDIChild());
    const bool page = P && !P->Image1.Bitmap.isNull();
    for (QAction* action : {Belltsok1, Nyomtats2, Masolas1, Egeszlapmasolasa1})
        action->setEnabled(page);
}

// Restarting the timer gives each text its full two seconds. A second text that comes 1500 ms
// after the first stays until 3500 ms, and is not wiped at 2000.
void TMainForm::Tipp(const QString& text)
{
    StatusBar1->showMessage(text);
    Timer1->stop();
    Timer1->start();
}

void TMainForm::Timer1Timer()
{
    StatusBar1->clearMessage();
    // The timer repeats by nature; stopping it here makes it act once per message.
    Timer1->stop();
}

void TMainForm::NyomtatasMouseMove(QObject* Sender)
{
    if (!Sender)
        return;
    const QString text = StatusTextOf(Sender->objectName());
    // A control without a status text leaves the message already on show alone.
    if (!text.isEmpty())
        Tipp(text);
}

// Sees the events of the buttons on which SpeedButton installed it. The move is passed on, so the
// button still gets its own hover handling.
bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove)
        NyomtatasMouseMove(watched);
    return TMdiFrame::eventFilter(watched, event);
}

// The common handler of the checkable buttons, the export button and the three view mode items.
// Tracking and quick view are global switches and are taken over even without an active picture
// window; the rest needs one.
void TMainForm::SzabadmeretezesClick(QObject* Sender)
{
    if (Sender == Nyomkovetes)
        TrackingOn = Nyomkovetes->isChecked();
    if (Sender == gykep)
        QuickViewOn = gykep->isChecked();
    if (auto* P = qobject_cast<TPictureForm*>(ActiveMDIChild())) {
        // A menu item first checks its matching button, and the exclusive group unchecks the
        // others. The mode can then be read from the buttons alone, whichever of the two was used.
        // setChecked does not emit clicked, so the handler is not entered again.
        if (Sender == Szabad1)
            Szabadmeretezes->setChecked(true);
        else if (Sender == N1001)
            Teljesmeret->setChecked(true);
        else if (Sender == Teljeskp1)
            Teljesmeret2->setChecked(true);
        const bool modeCommand = Sender == Szabadmeretezes || Sender == Teljesmeret || Sender == Teljesmeret2 ||
                                 Sender == Szabad1 || Sender == N1001 || Sender == Teljeskp1;
        // Keeps the other senders from touching the view. Without this test, switching the
        // tracking in actual size would set the mode again and reset the zoom percent to 100.
        if (modeCommand) {
            if (Szabadmeretezes->isChecked()) {
                P->ViewMode = ViewFreeZoom;
                P->ClearBackground();
                P->FormPaint();
            } else if (Teljesmeret->isChecked()) {
                P->ViewMode = ViewActualSize;
                P->ZoomPercent = 100;
                P->ClearBackground();
                P->FormPaint();
            } else if (Teljesmeret2->isChecked()) {
                P->ViewMode = ViewWholePicture;
                P->FormPaint();
            }
        }
        if (Sender == Nyomtatas)
            Guarded([P] { P->SavePic(); });
    }
    // The zoom slider has a meaning in free zoom alone, so it follows that button after each
    // command.
    TrackBar1->setEnabled(Szabadmeretezes->isChecked());
}

void TMainForm::TrackBar1Change()
{
    auto* P = qobject_cast<TPictureForm*>(ActiveMDIChild());
    if (!P)
        return;
    // The slider's position is an index into the table of zoom steps, not a percent. Clamping
    // comes before the cast, since a negative value would turn into a huge size_t and make at()
    // throw.
    const int v = kZoomTable.at(size_t(std::clamp(TrackBar1->value(), 0, 10)));
    TrackBar1->setToolTip(QStringLiteral("Méretezés - %1%").arg(v));
    P->ZoomIt(v);
}

void TMainForm::TrackBar2Change()
{
    // Positions 0, 1 and 2 become the scales 1, 2 and 3, so the scale set here is not zero.
    TrackerScale = TrackBar2->value() + 1;
}
