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

} // namespace ProgramFolder
