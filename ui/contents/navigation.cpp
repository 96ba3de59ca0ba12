/*
 * Routes requests to open an entry, turn a page or load a page into a given window to the library
 * form's PicLoad, which takes only a page and so works on the front picture window. After a load
 * the code compares the page that window now shows with the page asked for, and only on a match
 * does it note the entry or select it in the tree.
 */
#include "ui/contents/navigation.h"

#include "app/adatok.h"
#include "app/core/catalogueview.h"
#include "app/core/readerstate.h"
#include "platform/messagedialog.h"
#include "ui/contents/konyvtar.h"
#include "ui/main/main.h"
#include "ui/picture/kep.h"

#include <QMdiArea>
#include <QTreeWidget>


namespace {

// Entries count from 1 and entry n is DataBase[n - 1], so 0 can stand for no entry.
bool IsEntry(int32_t entry)
{
    return entry >= 1 && entry <= DataBaseCount;
}

// Loads page for entry into the front picture window and notes the entry there.
void Load(TLibraryForm& library, int32_t entry, int32_t page)
{
    library.PicLoad(page);
    TPictureForm* front = MainForm ? MainForm->FrontPictureForm() : nullptr;
    // If the load left another page in the window, noting entry would pair it with the wrong page.
    if (front && front->Image1.Page == page)
        front->ShownEntry = entry;
}

} // namespace

bool OpenPictureWindow()
{
    if (!MainForm)
        return false;
    if (MainForm->ChildrenOf<TPictureForm>().size() >= size_t(readerstate::kMaxPictureWindows)) {
        ShowErrorDialog(QStringLiteral("Legfeljebb %1 képablak lehet nyitva. Újat nem nyitottam.")
                            .arg(readerstate::kMaxPictureWindows));
        return false;
    }
    new TPictureForm(MainForm);
    return true;
}

void OpenEntry(TLibraryForm& library, int32_t entry, bool inNewWindow)
{
    if (inNewWindow && !OpenPictureWindow())
        return;
    if (IsEntry(entry) && DataBase[size_t(entry - 1)].Page != 0)
        Load(library, entry, DataBase[size_t(entry - 1)].Page);
}

const std::vector<pageorder::Stop>& CatalogueReadingOrder()
{
    return Catalogue().ReadingOrder();
}

int32_t ShownEntry(const TPictureForm& window)
{
    const int32_t page = window.Image1.Page;
    if (page == 0)
        return 0;
    // Goes stale when LoadInto brings in another page without noting an entry; the page comparison
    // below then falls back to the page's first entry.
    const int32_t entry = window.ShownEntry;
    if (IsEntry(entry) && DataBase[size_t(entry - 1)].Page == page)
        return entry;
    return Catalogue().FirstEntryOf(page);
}

void TurnPage(TPictureForm& window, pageorder::Turn turn)
{
    if (!LibraryForm || !MainForm || MainForm->FrontPictureForm() != &window)
        return;
    const std::optional<pageorder::Stop> stop =
        pageorder::TurnPage(CatalogueReadingOrder(), window.ShownEntry, window.Image1.Page, turn);
    if (!stop)
        return;
    Load(*LibraryForm, stop->Entry, stop->Page);
    if (window.Image1.Page == stop->Page)
        ShowInTree(*LibraryForm, stop->Entry);
}

bool LoadInto(TPictureForm& window, int32_t page)
{
    if (!LibraryForm || !MainForm)
        return false;
    // PicLoad names no window, so window has to be made the front one before the load. The check
    // is repeated below in case the activation did not take.
    if (MainForm->FrontPictureForm() != &window && window.SubWindow())
        MainForm->MdiArea()->setActiveSubWindow(window.SubWindow());
    if (MainForm->FrontPictureForm() != &window)
        return false;
    LibraryForm->PicLoad(page);
    if (window.Image1.Page != page)
        return false;
    ShowInTree(*LibraryForm, ShownEntry(window));
    return true;
}

void ShowInTree(TLibraryForm& library, int32_t entry)
{
    if (!IsEntry(entry))
        return;
    QTreeWidgetItem* node = DataBase[size_t(entry - 1)].Node;
    if (!node)
        return;
    library.TreeView1->setCurrentItem(node);
    library.TreeView1->scrollToItem(node);
}
