// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// A folder of many slides made of few pictures: hard links, so that it takes
// no room of its own and every file reads as the picture it links to.
namespace LinkedFolder {

// Fills the empty or missing folder `to` with `count` hard links,
// s00000.jpg on, to the JPEGs of `from` in turn.
bool make(const QString& from, const QString& to, int count);

} // namespace LinkedFolder
