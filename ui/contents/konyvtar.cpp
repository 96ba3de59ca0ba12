#include "ui/contents/konyvtar.h"

#include "app/adatok.h"
#include "app/core/catalogueview.h"
#include "app/core/datafiles.h"
#include "app/core/pagedecoder.h"
#include "platform/application.h"
#include "platform/core/jpegcodec.h"
#include "platform/core/workers.h"
#include "ui/contents/core/loadreport.h"
#include "ui/contents/findbar.h"
#include "ui/contents/navigation.h"
#include "ui/contents/thumbnail.h"
#include "ui/main/core/arrangement.h"
#include "ui/main/icons.h"
#include "ui/main/main.h"
#include "ui/picture/kep.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QIcon>
#include <QMouseEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QStyledItemDelegate>
#include <QTime>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

TLibraryForm* LibraryForm = nullptr;

namespace {

const QString kTreeHint =
    QStringLiteral("<Bal egérgomb> Oldal megtekintése. <Shift>+<Bal egérgomb> Oldal megtekintése új ablakban.");

const QString kOpenedWholeNote = QStringLiteral(
    "Ez a nagy lap restart jelölők nélkül készült, ezért egészben töltődik be; a kandrelo-pack optimize után "
    "azonnal megnyílik.");

QString DamageNote(const std::string& warning)
{
    return QStringLiteral("A lap sérült: ") + QString::fromStdString(warning);
}

// A stream cut short is shown as far as it decodes; standard error says why the rest is grey.
void NoteEndedEarly(const char* what, int32_t page)
{
    std::fprintf(stderr, "Kandrelo: %s %d: JPEG stream ends early; shown as far as it decodes\n", what, int(page));
}

QIcon EntryIcon(bool hasPage)
{
    QIcon icon(hasPage ? icons::TreePage() : icons::TreeHeading());
    icon.addPixmap(hasPage ? icons::TreePageSelected() : icons::TreeHeadingSelected(), QIcon::Selected);
    return icon;
}

struct EntryIcons {
    QIcon page = EntryIcon(true);
    QIcon heading = EntryIcon(false);
};

// A contents node: its title, icon and entry number held as members, not in
// the item's general role table, whose lists cost several allocations a node
// (a third of the contents' making at start-up for ten thousand entries).
class EntryNode : public QTreeWidgetItem {
public:
    EntryNode(QTreeWidgetItem* parent, int32_t entry, QString title, QIcon icon)
        : QTreeWidgetItem(parent), entry_(entry), title_(std::move(title)), icon_(std::move(icon))
    {
    }

    QVariant data(int column, int role) const override
    {
        if (column == 0) {
            switch (role) {
            case Qt::DisplayRole:
                return title_;
            case Qt::DecorationRole:
                return icon_;
            case Qt::UserRole:
                return entry_;
            default:
                break;
            }
        }
        return QTreeWidgetItem::data(column, role);
    }

    void setData(int column, int role, const QVariant& value) override
    {
        if (column == 0 && role == Qt::DisplayRole)
            title_ = value.toString();
        else if (column == 0 && role == Qt::DecorationRole)
            icon_ = value.value<QIcon>();
        else if (column == 0 && role == Qt::UserRole)
            entry_ = value.toInt();
        else
            return QTreeWidgetItem::setData(column, role, value);
        emitDataChanged();
    }

private:
    int32_t entry_;
    QString title_;
    QIcon icon_;
};

// The node of entry i under parent (none: not yet in a tree), then at once its
// subtree. The node carries its entry number, so that a node tells its entry.
// Only reads the shared state: it may run away from the user-interface thread.
QTreeWidgetItem* MakeNode(int32_t i, QTreeWidgetItem* parent, const CatalogueView& view, const EntryIcons& icons)
{
    const TDataBase& entry = DataBase[size_t(i - 1)];
    auto* node = new EntryNode(parent, i, entry.Title, entry.Page != 0 ? icons.page : icons.heading);
    for (const int32_t child : view.Children(i))
        MakeNode(child, node, view, icons);
    return node;
}

// Makes node and its subtree the nodes of their entries.
void NoteNodes(QTreeWidgetItem* node)
{
    if (const int entry = node->data(0, Qt::UserRole).toInt(); entry >= 1 && entry <= DataBaseCount)
        DataBase[size_t(entry - 1)].Node = node;
    for (int i = 0; i < node->childCount(); ++i)
        NoteNodes(node->child(i));
}

// The contents' top-level nodes, made on a thread of their own while the
// windows are made (PrepareContentsTree), for the catalogue they were made of.
struct PreparedContents {
    std::future<QList<QTreeWidgetItem*>> nodes;
    QByteArray atlasKey;
    int32_t entries = 0;
    std::unique_ptr<EntryIcons> icons; // made and let go on the user-interface thread
};
PreparedContents Prepared;

// The prepared nodes when they were made of the catalogue there is now.
std::optional<QList<QTreeWidgetItem*>> TakePreparedNodes()
{
    if (!Prepared.nodes.valid())
        return std::nullopt;
    QList<QTreeWidgetItem*> nodes = Prepared.nodes.get();
    const bool current = Prepared.atlasKey == LoadedAtlasKey && Prepared.entries == DataBaseCount;
    Prepared = {};
    if (!current) {
        qDeleteAll(nodes);
        return std::nullopt;
    }
    return nodes;
}

// Hot tracking as the original platform's tree draws it: the entry under the
// pointer underlined, in the hot-track colour.
class HotTrackDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->state & QStyle::State_MouseOver) {
            option->font.setUnderline(true);
            option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Link));
        }
    }
};

// The quick-view picture buffer of the pointer handling.
QuickPictureBuffer QuickBuffer;

// Short enough that a page pointed at for a third of a second is decoded by
// the click; long enough that sweeping over the tree asks for little.
int HoverDelayMs = 60;
// The next page is asked for as soon as the shown one is painted.
int NextPageDelayMs = 0;

} // namespace

TLibraryForm::TLibraryForm(TMainForm* frame) : TMdiChild(frame)
{
    if (!LibraryForm)
        LibraryForm = this;
    setObjectName(QStringLiteral("LibraryForm"));
    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    // A title wider than the view is not cut short: the view scrolls sideways to
    // its end. The column is at least as wide as the view, so a whole row counts.
    TreeView1->setTextElideMode(Qt::ElideNone);
    TreeView1->header()->setStretchLastSection(false);
    TreeView1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    TreeView1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    TreeView1->viewport()->setAttribute(Qt::WA_Hover);
    TreeView1->setItemDelegate(new HotTrackDelegate(TreeView1));
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setIndentation(19);
    TreeView1->setIconSize(QSize(16, 16));
    TreeView1->setMouseTracking(true);
    TreeView1->viewport()->setMouseTracking(true);
    TreeView1->viewport()->installEventFilter(this);
    FindBar = new TFindBar(this);
    AheadTimer = new QTimer(this);
    AheadTimer->setSingleShot(true);
    connect(AheadTimer, &QTimer::timeout, this, &TLibraryForm::DecodeAheadNow);
    ShowChild();
    FormCreate();
}

TLibraryForm::~TLibraryForm()
{
    // No decode ahead that this window asked for outlives it.
    DecodeAheadWorker().CancelAll();
    FormDestroy();
    if (LibraryForm == this)
        LibraryForm = nullptr;
}

void TLibraryForm::FormCreate()
{
    SetCaption(QStringLiteral("Tartalomjegyzék"));
    FormPos();
    FormResize();
    kifejt(0);
}

void TLibraryForm::FormResize()
{
    const int top = FindBar ? FindBar->PlaceAtTop(ClientWidth()) : 0;
    const int bottom = FindBar ? FindBar->PlaceAtBottom(ClientWidth(), ClientHeight()) : 0;
    TreeView1->setGeometry(0, top, ClientWidth(), ClientHeight() - top - bottom);
}

void TLibraryForm::FormPos()
{
    if (!MainForm)
        return;
    const int H = MainForm->ClientHeight();
    const int S = MainForm->StatusBarHeight();
    SetClientWidth(arrangement::kContentsWidth);
    SetTop(0);
    SetLeft(0);
    // The frame may be too small for the formula; the window keeps at least its frame.
    const int frame = Height() - ClientHeight();
    SetHeight(std::max(arrangement::ColumnSplit(H, S, frame), frame));
    SetTop(0);
    SetLeft(0);
}

void TLibraryForm::FormActivate()
{
    if (MainForm)
        MainForm->ToolbarActivater(ToolbarLibrary);
}

void TLibraryForm::FormDestroy()
{
    if (MainForm)
        MainForm->ToolbarActivater(ToolbarNone);
}

void TLibraryForm::FormClose(TCloseAction& action)
{
    action = TCloseAction::None;
}

void TLibraryForm::kifejt(int32_t Level)
{
    QTreeWidgetItem* under = Level == 0 ? TreeView1->invisibleRootItem()
                             : Level > 0 && Level <= DataBaseCount ? DataBase[size_t(Level - 1)].Node
                                                                   : nullptr;
    if (!under)
        return;
    // One pass over the catalogue instead of one scan of it per entry placed;
    // the nodes, their order and their icons are those of that scan. The
    // subtrees are made apart and join the view in one insertion; those made
    // at start-up (PrepareContentsTree) are taken as they are.
    std::optional<QList<QTreeWidgetItem*>> children = Level == 0 ? TakePreparedNodes() : std::nullopt;
    if (!children) {
        const CatalogueView& view = Catalogue();
        const EntryIcons icons;
        children.emplace();
        for (const int32_t child : view.Children(Level))
            children->append(MakeNode(child, nullptr, view, icons));
    }
    for (QTreeWidgetItem* node : *children)
        NoteNodes(node);
    under->addChildren(*children);
}

void PrepareContentsTree()
{
    DropPreparedContents();
    Prepared.atlasKey = LoadedAtlasKey;
    Prepared.entries = DataBaseCount;
    Prepared.icons = std::make_unique<EntryIcons>();
    // Without a thread for it, the tree is made when it is shown, as for another catalogue.
    Prepared.nodes = workers::RunOwnFor([view = &Catalogue(), icons = Prepared.icons.get()] {
        QList<QTreeWidgetItem*> nodes;
        for (const int32_t child : view->Children(0))
            nodes.append(MakeNode(child, nullptr, *view, *icons));
        return nodes;
    });
}

void DropPreparedContents()
{
    if (Prepared.nodes.valid())
        qDeleteAll(Prepared.nodes.get());
    Prepared = {};
}

int32_t TLibraryForm::SearchforNode(const QTreeWidgetItem* Node) const
{
    if (!Node)
        return 0;
    // A node of a tree built before the catalogue changed is no entry's node.
    const int32_t i = Node->data(0, Qt::UserRole).toInt();
    return i >= 1 && i <= DataBaseCount && DataBase[size_t(i - 1)].Node == Node ? i : 0;
}

void TLibraryForm::PicLoad(int32_t Page)
{
    QElapsedTimer clock;
    clock.start();
    QPointer<TPictureForm> emptied = MainForm ? MainForm->FrontPictureForm() : nullptr;
    if (emptied) {
        emit emptied->ViewLeaving();
        emptied->Image1.Release();
    }
    // A page that does not arrive leaves the window its background, not the page before.
    const auto showEmpty = qScopeGuard([&emptied] {
        if (emptied && emptied->Image1.Bitmap.isNull())
            emptied->FormPaint();
    });

    // The page is opened for the front window's view; how is the page handle's choice.
    TPictureForm* front = MainForm ? MainForm->FrontPictureForm() : nullptr;
    PageHandle page = OpenPage(Page, front ? front->ViewRows() : PageViewRows());
    if (!page.Open())
        return;
    if (front && page.from == PageHandle::From::Kept && MainForm && DamagedPages.contains(Page))
        MainForm->Tipp(DamagedPages.value(Page));
    NotePageDamage(Page, page.damage);
    if (page.bigWithoutMarkers)
        NoteOpenedWhole(Page);
    if (page.endedEarly)
        NoteEndedEarly("page", Page);
    if (front) {
        front->ShowPage(std::move(page));
        // The page after it is asked for.
        ScheduleDecodeAhead(NextPageInOrder(Page), NextPageDelayMs);
    }

    const qint64 hundredths = loadreport::Hundredths(clock.nsecsElapsed());
    if (hundredths != 0 && MainForm)
        MainForm->SendStat(loadreport::PageLoadLine(Page, hundredths, QTime::currentTime()));
}

void TLibraryForm::NotePageDamage(int32_t page, const std::string& warning)
{
    if (warning.empty())
        return;
    DamagedPages.insert(page, DamageNote(warning));
    if (MainForm)
        MainForm->Tipp(DamagedPages.value(page));
}

void TLibraryForm::NoteOpenedWhole(int32_t page)
{
    if (!MainForm || NotedWhole.contains(page) || DamagedPages.contains(page))
        return;
    NotedWhole.insert(page);
    MainForm->Tipp(kOpenedWholeNote);
}

QTreeWidgetItem* TLibraryForm::NodeAt(int X, int Y) const
{
    return TreeView1->itemAt(X, Y);
}

void TLibraryForm::TreeView1MouseMove(Qt::KeyboardModifiers Shift, int X, int Y)
{
    Q_UNUSED(Shift);
    if (MainForm)
        MainForm->Tipp(kTreeHint);
    if (!QuickViewOn)
        return;
    QTreeWidgetItem* node = NodeAt(X, Y);
    if (!node)
        return;
    const int32_t i = SearchforNode(node);
    if (i == 0)
        return;
    const int32_t p = DataBase[size_t(i - 1)].Page;
    if (p == 0 || !MainForm)
        return;
    for (TThumbnailForm* quick : MainForm->ChildrenOf<TThumbnailForm>()) {
        if (quick->ShownPage() == p)
            return;
        qint64 got = 0;
        if (!ReadQuickPicture(p, QuickBuffer, got))
            return;
        jpeg::DecodeNotes notes;
        const QImage picture = jpeg::Decode(QuickBuffer.data(), got, &notes);
        if (notes.endedEarly)
            NoteEndedEarly("quick-view picture of page", p);
        quick->ShowQuickPicture(p, DataBase[size_t(i - 1)].Title, picture);
        ScheduleDecodeAhead(p, HoverDelayMs);
    }
}

void TLibraryForm::SetDecodeAheadDelays(int hoverMs, int nextPageMs)
{
    HoverDelayMs = hoverMs;
    NextPageDelayMs = nextPageMs;
}

int TLibraryForm::HoverDecodeDelay()
{
    return HoverDelayMs;
}

int TLibraryForm::NextPageDecodeDelay()
{
    return NextPageDelayMs;
}

void TLibraryForm::ScheduleDecodeAhead(int32_t page, int delayMs)
{
    AheadPage = page;
    if (page == 0)
        AheadTimer->stop();
    else
        AheadTimer->start(delayMs);
}

void TLibraryForm::DecodeAheadNow()
{
    AheadTimer->stop();
    const int32_t page = std::exchange(AheadPage, 0);
    if (page == 0)
        return;
    // A page held in bands is prepared as far as the front window would show
    // it: none of its own rows for a view painted from its levels.
    TPictureForm* front = MainForm ? MainForm->FrontPictureForm() : nullptr;
    DecodeAhead(page, 1,
                front ? RowsOfPage([view = front->ViewRows()](int width, int height) { return view.FirstRows(width, height); })
                      : RowsOfPage());
}

void TLibraryForm::TreeView1MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    Q_UNUSED(Button);
    OpenEntry(*this, SearchforNode(NodeAt(X, Y)), Shift & Qt::ShiftModifier);
}

bool TLibraryForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TreeView1->viewport()) {
        if (event->type() == QEvent::Resize)
            TreeView1->header()->setMinimumSectionSize(TreeView1->viewport()->width());
        if (event->type() == QEvent::MouseMove) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = mouse->position().toPoint();
            Guarded([&] { TreeView1MouseMove(mouse->modifiers(), at.x(), at.y()); });
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = mouse->position().toPoint();
            Guarded([&] { TreeView1MouseUp(mouse->button(), mouse->modifiers(), at.x(), at.y()); });
        }
    }
    return TMdiChild::eventFilter(watched, event);
}
