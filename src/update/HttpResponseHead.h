// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QString>

// Follows the status lines and header fields of one HTTP response as they
// arrive and decides whether its body belongs in the target file.
class HttpResponseHead {
public:
    enum class Verdict { Pending, Success, Failure };

    // One line as received, line ending included: a status line, a header
    // field, or the empty line that ends a head. An interim 100 head is
    // skipped; lines after the final head (chunk trailers) decide nothing.
    void addLine(QByteArrayView line);

    Verdict verdict() const { return m_verdict; }
    // Success with a body: every 2xx but 204.
    bool bodyBelongsInFile() const;
    bool chunked() const { return m_chunked; }
    int statusCode() const { return m_statusCode; }
    // The last status line exactly as received, without its line ending.
    QString statusLine() const { return m_statusLine; }
    // Every header byte received so far, interim heads and trailers included.
    qsizetype receivedBytes() const { return m_receivedBytes; }

    // The three-digit code of "HTTP/x.y ddd reason", or -1 when it has none.
    static int statusCodeOf(QByteArrayView statusLine);
    // The outcome of a final head; Pending for the interim 100.
    static Verdict outcomeFor(int statusCode, bool hasLocation);

private:
    Verdict m_verdict = Verdict::Pending;
    bool m_inHead = false;
    bool m_hasLocation = false;
    bool m_chunked = false;
    int m_statusCode = -1;
    QString m_statusLine;
    qsizetype m_receivedBytes = 0;
};
