// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>
#include <QString>

#include <vector>

class PictureBackend;
class QIODevice;
struct PictureFormat;

// The decode helper's side of the table of formats: the backend each name
// of a format's row stands for, and the header reader that comes with it.
namespace PictureBackends {

struct Entry {
    // The name in the format table.
    const char* key;
    const PictureBackend* backend;
    // The size the header at the device's start declares, or an empty size.
    QSize (*declaredSize)(QIODevice& device);
};

// The backend a format's row names `key`; null for an unknown name.
const Entry* named(const QString& key);
// The backends of `format`, in its order; names without a backend are left
// out.
std::vector<const PictureBackend*> of(const PictureFormat& format);
// The size the file's header declares for `format`, read by its first
// backend's header reader; the device is left at its start. Empty when there
// is none.
QSize declaredSize(const PictureFormat& format, QIODevice& device);

} // namespace PictureBackends
