// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The update descriptor on the configured update server; empty for a build
// without one, which the system's packages update.
QString DescriptorUrl();

// Where the descriptor is kept: the user folder of the program in
// `systemDirectory` (the program folder unless installed), "UpDate.dat".
QString DescriptorPath(const QString& systemDirectory);

// Versions are equal only when they are the same text, letter case counting;
// nothing is trimmed and nothing is read as a number.
bool SameVersion(const QString& offered, const QString& programVersion);

// The update check that ends the settings load: fetches the descriptor into
// the program folder and compares its "Ver" of "Global" with the program
// version. The outcome shows nothing; a failed fetch throws AppError. A build
// without an update server skips it.
void RunUpdateCheck(const QString& systemDirectory, const QString& programVersion);
// The same from `url`; true when the versions are equal.
bool RunUpdateCheck(const QString& url, const QString& systemDirectory,
                    const QString& programVersion);
