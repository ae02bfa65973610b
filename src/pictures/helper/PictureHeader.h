// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>

class QIODevice;

// The pixel size that a file's header declares, read from the device's
// current position; an empty or invalid size when there is none.
namespace PictureHeader {

// Only a baseline, extended or progressive frame counts.
QSize jpeg(QIODevice& device);
QSize png(QIODevice& device);
QSize bmp(QIODevice& device);
QSize gif(QIODevice& device);
QSize tiff(QIODevice& device);

} // namespace PictureHeader
