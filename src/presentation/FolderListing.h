// SPDX-License-Identifier: MIT
#pragma once

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Which entries of a folder become slides: every file whose name matches the
// pattern (of any case), hidden ones too; folders, links to folders and
// links that lead nowhere never do. Names come in NaturalOrder.
class FolderListing {
public:
    // `pattern` is a wildcard ("*.jpg"); "*.*" matches every name, with or
    // without a dot.
    explicit FolderListing(const QString& pattern);

    // The names of the slide files in `folder`.
    QStringList names(const QString& folder) const;
    // Calls `visit` with each slide file of `folder`, in no particular order.
    template <typename Visit> void forEach(const QString& folder, Visit visit) const {
        QDirIterator entries(folder.isEmpty() ? QStringLiteral(".") : folder, {m_pattern},
                             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (entries.hasNext()) {
            const QFileInfo info = entries.nextFileInfo();
            if (info.exists() && !info.isDir())
                visit(info);
        }
    }
    // Whether the entry `name` of `folder` is a slide file now.
    bool isSlide(const QString& folder, const QString& name) const;

private:
    QString m_pattern;
    QRegularExpression m_match;
};
