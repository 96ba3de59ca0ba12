#pragma once

#include <QString>

#include <functional>
#include <vector>

// Puts a newly written atlas in place of the old one. Kept apart from the
// commands so that one replacement serves every command that rewrites an
// atlas in place.
namespace atlas {

struct Replacement {
    QString current;     // the file in use, which may be missing
    QString replacement; // the complete new file, in the same folder
};

// Each current file is first renamed aside, then its replacement renamed into
// its place; once every one is in place the old files are removed. On any
// failure the renames done so far are undone in reverse, so the old files are
// back byte for byte, and KandreloError is thrown. beforeStep(n), when given,
// is called before rename n (0, 1, ...); a test throws from it to fail there.
void ReplaceAtlasFiles(const std::vector<Replacement>& files, const std::function<void(int step)>& beforeStep = {});

} // namespace atlas
