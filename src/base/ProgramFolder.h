// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The program folder: where the running executable lies, and the files in it.
namespace ProgramFolder {

// The folder of `executablePath`, absolute and normalised, without a trailing
// separator except at the root "/".
QString of(const QString& executablePath);

// A file of the folder: the folder, the separator and the name. At the root
// the separator is doubled, which names the same file.
QString file(const QString& folder, const QString& name);

// The file an install lays into the program folder. With it the folder is
// shared by the users of the machine and read-only to them; without it (a
// portable folder, a build) the folder is the program's own.
inline constexpr char installedMarker[] = "SlideShow.installed";

// Where the program keeps the files it writes (SlideShow.cfg, UpDate.dat):
// for an installed program a folder of the user, $XDG_CONFIG_HOME (default
// ~/.config) followed by "/kalvora-slideshow"; otherwise the program folder.
QString userFolder(const QString& programFolder);

// A file of the user folder of the program in `programFolder`.
QString userFile(const QString& programFolder, const QString& name);

// Creates the user folder of an installed program when it is missing; a
// failure shows later, when a file in it cannot be written.
void prepareUserFolder(const QString& programFolder);

} // namespace ProgramFolder
