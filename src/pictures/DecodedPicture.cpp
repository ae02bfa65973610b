// SPDX-License-Identifier: MIT
#include "DecodedPicture.h"

#include <unistd.h>

// Defines the pictures' log category and derives the default decode memory limit from physical
// memory.
Q_LOGGING_CATEGORY(lcPictures, "slideshow.pictures", QtWarningMsg)

namespace PictureLimits {

qint64 defaultWorkingLimit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot tell; 512 MiB then serves.
    if (pages <= 0 || pageSize <= 0)
        return qint64(512) << 20;
    // Widened before multiplying, as the byte count can overflow a 32-bit long.
    return qint64(pages) * pageSize / 4;
}

} // namespace PictureLimits
