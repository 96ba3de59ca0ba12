#pragma once

#include "app/core/atlasformat.h"

#include <vector>

class QImage;
class QString;

namespace atlas {

// Writes outDir/Kandrelo.LBR and outDir/Kandrelo.DAT. Both are written to
// temporary files first and renamed into place only when both are complete,
// so a failure leaves no half atlas. Throws KandreloError.
void WriteAtlas(const QString& outDir, const std::vector<CatalogueRecord>& records,
                const std::vector<AtlasPage>& pages);

// The quick-view picture of a page: scaled smoothly to fit 200 x 144 and
// encoded to at most kMaxQuickSize bytes.
QByteArray MakeQuickPicture(const QImage& page);

} // namespace atlas
