// SPDX-License-Identifier: MIT
#pragma once

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Which entries of a folder become slides: every file whose name matches the
// pattern (of any case), hidden ones too; folders, links to folders and
// links that lead nowhere never do. With subfolders, the files of every
// folder below count too, named by their path from the folder ("trip/a.jpg");
// links to folders are not followed, so there is no cycle, and hidden
// folders are left out. Names come in NaturalOrder.
class FolderListing {
public:
    // How deep subfolders are looked into; deeper ones are left out.
    static constexpr int MaxDepth = 64;

    // `pattern` is a wildcard ("*.jpg"); "*.*" matches every name, with or
    // without a dot.
    explicit FolderListing(const QString& pattern, bool subfolders = false);

    bool subfolders() const { return m_subfolders; }
    // The names of the slide files in `folder`.
    QStringList names(const QString& folder) const;
    // Calls `visit` with the name and information of each slide file of
    // `folder`, in no particular order.
    template <typename Visit> void forEach(const QString& folder, Visit visit) const {
        walk(folder.isEmpty() ? QStringLiteral(".") : folder, QString(), 0, visit, nullptr);
    }
    // The subfolders that count, by their path from `folder` ("trip/day 1").
    QStringList folders(const QString& folder) const;
    // Whether the entry `name` of `folder` is a slide file now.
    bool isSlide(const QString& folder, const QString& name) const;
    // Whether a subfolder of this name counts.
    bool countsAsFolder(const QString& name) const;

private:
    template <typename Visit>
    void walk(const QString& path, const QString& prefix, int depth, Visit& visit,
              QStringList* folders) const {
        // A folder's own listing takes every entry, so that subfolders are
        // found whatever the pattern; files are matched here.
        const QStringList filter = m_subfolders ? QStringList() : QStringList{m_pattern};
        QDirIterator entries(path, filter,
                             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (entries.hasNext()) {
            const QFileInfo info = entries.nextFileInfo();
            if (!info.exists())
                continue;
            if (!info.isDir()) {
                if (!m_subfolders || m_match.match(info.fileName()).hasMatch())
                    visit(prefix + info.fileName(), info);
            } else if (m_subfolders && depth < MaxDepth && !info.isSymLink() &&
                       countsAsFolder(info.fileName())) {
                const QString name = prefix + info.fileName();
                if (folders)
                    folders->append(name);
                walk(info.filePath(), name + u'/', depth + 1, visit, folders);
            }
        }
    }

    QString m_pattern;
    QRegularExpression m_match;
    bool m_subfolders = false;
};
