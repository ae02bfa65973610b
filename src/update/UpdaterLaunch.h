// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <functional>

// "Aktualizace": fetches the descriptor into the program folder again and,
// when the updater is there, starts it and closes the main window. A failed
// fetch throws AppError and starts nothing. A build without an update server
// throws AppError saying that the system's packages update it.
void RunUpdaterLaunch(const QString& systemDirectory, const std::function<void()>& closeMainWindow);
// The same from `url`.
void RunUpdaterLaunch(const QString& url, const QString& systemDirectory,
                      const std::function<void()>& closeMainWindow);
