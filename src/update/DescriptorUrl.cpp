// SPDX-License-Identifier: MIT
// Built once per update server host: the program's library with the host of
// the build setting, test programs with hosts of their own.

#include "UpdateCheck.h"

QString DescriptorUrl() {
    if (QStringLiteral(SLIDESHOW_UPDATE_HOST).isEmpty())
        return {};
    return QStringLiteral("http://" SLIDESHOW_UPDATE_HOST "/slideshow/UpDate.dat");
}
