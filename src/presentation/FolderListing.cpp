// SPDX-License-Identifier: MIT
#include "FolderListing.h"

#include "NaturalOrder.h"

#include <QDir>

#include <algorithm>

namespace {

QString wildcard(const QString& pattern) {
    return pattern == u"*.*" ? QStringLiteral("*") : pattern;
}

} // namespace

FolderListing::FolderListing(const QString& pattern)
    : m_pattern(wildcard(pattern)),
      m_match(QRegularExpression::fromWildcard(m_pattern, Qt::CaseInsensitive)) {}

QStringList FolderListing::names(const QString& folder) const {
    // Names only: a folder may hold tens of thousands of files, and a listing
    // that keeps every entry's file information takes more than the slides.
    // Each entry is looked at once, through the listing's own information.
    QStringList names;
    forEach(folder, [&names](const QFileInfo& info) { names.append(info.fileName()); });
    // The listing has no stable order of its own.
    std::sort(names.begin(), names.end(), NaturalOrder::less);
    return names;
}

bool FolderListing::isSlide(const QString& folder, const QString& name) const {
    if (!m_match.match(name).hasMatch())
        return false;
    const QFileInfo info(QDir(folder.isEmpty() ? QStringLiteral(".") : folder), name);
    return info.exists() && !info.isDir();
}
