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

FolderListing::FolderListing(const QString& pattern, bool subfolders)
    : m_pattern(wildcard(pattern)),
      m_match(QRegularExpression::fromWildcard(m_pattern, Qt::CaseInsensitive)),
      m_subfolders(subfolders) {}

QStringList FolderListing::names(const QString& folder) const {
    // Names only: a folder may hold tens of thousands of files, and a listing
    // that keeps every entry's file information takes more than the slides.
    // Each entry is looked at once, through the listing's own information.
    QStringList names;
    forEach(folder, [&names](const QString& name, const QFileInfo&) { names.append(name); });
    // The listing has no stable order of its own.
    std::sort(names.begin(), names.end(), NaturalOrder::less);
    return names;
}

QStringList FolderListing::folders(const QString& folder) const {
    QStringList found;
    auto skip = [](const QString&, const QFileInfo&) {};
    if (m_subfolders)
        walk(folder.isEmpty() ? QStringLiteral(".") : folder, QString(), 0, skip, &found);
    return found;
}

bool FolderListing::countsAsFolder(const QString& name) const {
    return m_subfolders && !name.startsWith(u'.');
}

bool FolderListing::isSlide(const QString& folder, const QString& name) const {
    if (!m_match.match(name.mid(name.lastIndexOf(u'/') + 1)).hasMatch())
        return false;
    const QFileInfo info(QDir(folder.isEmpty() ? QStringLiteral(".") : folder), name);
    return info.exists() && !info.isDir();
}
