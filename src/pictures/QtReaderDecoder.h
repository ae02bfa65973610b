#pragma once

#include "PictureBackend.h"

#include <QByteArray>

// A format through Qt's own image reader, which builds the whole picture
// before it is scaled: that picture counts as working memory, times
// `framesHeld` for readers that keep more than one frame.
class QtReaderDecoder final : public PictureBackend {
public:
    QtReaderDecoder(QByteArray readerFormat, int framesHeld)
        : m_format(std::move(readerFormat)), m_framesHeld(framesHeld) {}
    const char* name() const override { return "Qt"; }
    BackendResult decode(const DecodeJob& job) const override;

private:
    QByteArray m_format;
    int m_framesHeld;
};
