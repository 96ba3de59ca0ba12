#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <span>

namespace atlas {

// A finished file and the name it is to take.
struct Replacement {
    QString fresh;  // the complete new file, in the target's folder
    QString target; // the name it replaces (or takes, when nothing has it yet)
};

// Puts every fresh file in its target's place, all of them or none. Each
// target is replaced by the system's rename over it, so a name always holds a
// whole file, the old one or the new one. The old files are kept under a
// hidden name beside their targets until every new file is in place; on any
// failure the old files are put back, targets that had none lose the new one,
// and KandreloError is thrown. The fresh files that did not move stay where
// they are, for their writer to remove.
//
// A run that was killed in the middle leaves its hidden old files behind.
// The next replacement in the same folder first settles them
// (SettleInterruptedReplace), so across a crash it is still all or none, except
// where the killed run had already put every new file in place and let go of
// some old ones: the old files still there are then named, not put back.
void ReplaceFiles(std::span<const Replacement> files);

// Puts one fresh file in its target's place with one rename.
void ReplaceFile(const Replacement& file);

// Settles the hidden old files that a killed replacement left in folder: a
// link to a file that was never replaced is removed; where the killed run had
// replaced some files and not others, or all of them without letting go of
// any old one, the old files are put back. An old file whose fellows are gone
// cannot be judged: it stays, and is named. Returns one line for each file put
// back or named. Old files of a replacement still running are left alone.
QStringList SettleInterruptedReplace(const QString& folder);

// The steps of ReplaceFiles and ReplaceFile, for a test that makes one of
// them fail.
enum class ReplaceStep { KeepOld, PutNew };
// Called before each step with the step and the target's path; a true answer
// makes that step fail as the system would. Empty for none.
void SetReplaceFaultForTest(std::function<bool(ReplaceStep, const QString&)> fault);

} // namespace atlas
