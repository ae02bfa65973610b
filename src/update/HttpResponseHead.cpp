// SPDX-License-Identifier: MIT
#include "HttpResponseHead.h"

namespace {

QByteArrayView withoutLineEnding(QByteArrayView line) {
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r'))
        line.chop(1);
    return line;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

void HttpResponseHead::addLine(QByteArrayView line) {
    // Counted before the early return, so trailers also count towards the limit that the download
    // routine checks through receivedBytes().
    m_receivedBytes += line.size();
    if (m_verdict != Verdict::Pending)
        return;
    const QByteArrayView text = withoutLineEnding(line);
    // While the verdict is Pending, being outside a head means this line is a status line. Both
    // flags are cleared so that fields of an interim 100 head don't affect the final one.
    if (!m_inHead) {
        m_inHead = true;
        m_statusLine = QString::fromLatin1(text);
        m_statusCode = statusCodeOf(text);
        m_hasLocation = false;
        m_chunked = false;
        return;
    }
    if (text.isEmpty()) {
        m_inHead = false;
        // For a 100 head this stays Pending, so the next line opens a new head; any other code
        // settles the verdict for good.
        m_verdict = outcomeFor(m_statusCode, m_hasLocation);
        return;
    }
    const qsizetype colon = text.indexOf(':');
    if (colon < 0)
        return;
    const QByteArrayView name = text.first(colon).trimmed();
    if (name.compare("Location", Qt::CaseInsensitive) == 0)
        m_hasLocation = true;
    else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0 &&
             text.sliced(colon + 1).toByteArray().toLower().contains("chunked"))
        m_chunked = true;
}

bool HttpResponseHead::bodyBelongsInFile() const {
    return m_verdict == Verdict::Success && m_statusCode != 204;
}

int HttpResponseHead::statusCodeOf(QByteArrayView statusLine) {
    if (!statusLine.startsWith("HTTP/"))
        return -1;
    const qsizetype blank = statusLine.indexOf(' ');
    if (blank < 0)
        return -1;
    const QByteArrayView rest = statusLine.sliced(blank + 1);
    if (rest.size() < 3 || !isDigit(rest[0]) || !isDigit(rest[1]) || !isDigit(rest[2]))
        return -1;
    // A longer number is refused: "HTTP/1.1 2000" gives -1, while "HTTP/1.1 200" without a reason
    // gives 200.
    if (rest.size() > 3 && rest[3] != ' ')
        return -1;
    return (rest[0] - '0') * 100 + (rest[1] - '0') * 10 + (rest[2] - '0');
}

HttpResponseHead::Verdict HttpResponseHead::outcomeFor(int statusCode, bool hasLocation) {
    if (statusCode == 100)
        return Verdict::Pending;
    if (statusCode >= 300 && statusCode <= 399)
        return Verdict::Failure;
    // A 200 with a Location field fails, but a 201 may carry one, since there it names the created
    // resource.
    if (hasLocation && statusCode != 201)
        return Verdict::Failure;
    if (statusCode >= 200 && statusCode <= 299)
        return Verdict::Success;
    // Codes from 400 up end here, as does the -1 of an unreadable status line.
    return Verdict::Failure;
}
