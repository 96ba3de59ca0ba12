#pragma once

#include "app/core/atlasformat.h"

#include <QString>

#include <memory>
#include <vector>

class QImage;

namespace jpeg {
struct DecodeNotes;
}

namespace atlas {

// The bytes of a catalogue and of an archive holding records and pages, whole,
// as WriteAtlas writes them.
QByteArray CatalogueBytes(const std::vector<CatalogueRecord>& records);
QByteArray ArchiveBytes(const std::vector<AtlasPage>& pages);

// Writes outDir/Kandrelo.LBR and outDir/Kandrelo.DAT. Both are written to
// temporary files first and put in place together only when both are complete
// (ReplaceFiles), so a failure leaves no half atlas and an atlas that was
// there stays whole. Throws KandreloError.
void WriteAtlas(const QString& outDir, const std::vector<CatalogueRecord>& records,
                const std::vector<AtlasPage>& pages);

// Writes an atlas a page at a time, in page order, so that the pages need not
// all be in memory at once; the files are byte for byte those of WriteAtlas.
// Nothing is in place before Finish: a writer given up before that removes
// its temporary files, and the folder when it made it.
class AtlasWriter {
public:
    // Makes outDir when it is missing and starts the archive. Throws KandreloError.
    explicit AtlasWriter(const QString& outDir);
    ~AtlasWriter();
    AtlasWriter(const AtlasWriter&) = delete;
    AtlasWriter& operator=(const AtlasWriter&) = delete;

    // Appends the next page's image (scrambled) and quick-view picture. Throws
    // KandreloError when the quick-view picture is over kMaxQuickSize, the
    // archive would pass 2 GiB or the page count kMaxPages.
    void AddPage(const QByteArray& jpeg, const QByteArray& quick);

    // Writes the index and the catalogue and puts both files in place (ReplaceFiles).
    void Finish(const std::vector<CatalogueRecord>& records);
    // The same, with the atlas's side file of page scales (pagescales) put in
    // place together with them; empty scales remove an earlier side file, so
    // that it never speaks of the pages of another atlas.
    void Finish(const std::vector<CatalogueRecord>& records, const QByteArray& sideFile);

private:
    class PendingFile;
    void FinishWith(const std::vector<CatalogueRecord>& records, const QByteArray* sideFile);

    QString outDir_;
    bool madeFolder_ = false;
    std::unique_ptr<PendingFile> archive_;
    std::vector<IndexPair> pagePieces_;
    std::vector<IndexPair> quickPieces_;
    qint64 size_ = 0;
};

// The quick-view picture of a page: scaled smoothly to fit 200 x 144 and
// encoded to at most kMaxQuickSize bytes.
QByteArray MakeQuickPicture(const QImage& page);

// The page stream decoded for its quick-view picture: made smaller in the DCT
// domain by the largest of 2, 4 and 8 that still leaves at least twice the
// quick-view picture's pixels across and down for the smooth scaling, so a
// page of any size costs a few of its rows. Reading the whole stream, it also
// tells whether the page decodes (JpegError, or notes->endedEarly).
QImage DecodeForQuickPicture(const QByteArray& page, jpeg::DecodeNotes* notes);

} // namespace atlas
