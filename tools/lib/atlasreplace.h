#pragma once

#include <QString>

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
void ReplaceFiles(std::span<const Replacement> files);

// The steps of ReplaceFiles, for a test that makes one of them fail.
enum class ReplaceStep { KeepOld, PutNew };
// Called before each step with the step and the file's place in the list; a
// true answer makes that step fail as the system would. Empty for none.
void SetReplaceFaultForTest(std::function<bool(ReplaceStep, int)> fault);

} // namespace atlas
