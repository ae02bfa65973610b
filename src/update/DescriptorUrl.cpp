// Built once per update server host: the program's library with the host of
// the build setting, test programs with hosts of their own.

#include "UpdateCheck.h"

QString DescriptorUrl() {
    return QStringLiteral("http://" SLIDESHOW_UPDATE_HOST "/slideshow/UpDate.dat");
}
