// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QString>

// Debian's busybox httpd serving a folder on 127.0.0.1 for the life of the
// object. available() is false when busybox is not installed.
class BusyboxHttpd {
public:
    explicit BusyboxHttpd(const QString& root);
    ~BusyboxHttpd();

    bool available() const { return !m_busybox.isEmpty(); }
    // Starts the server and waits until it accepts connections.
    bool start();
    QString url(const QString& path) const;

private:
    QString m_root;
    QString m_busybox;
    quint16 m_port = 0;
    QProcess m_process;
};
