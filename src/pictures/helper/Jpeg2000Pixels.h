// SPDX-License-Identifier: MIT
#pragma once

#include "RowShrinker.h"

#include <QByteArray>
#include <QSize>

#include <array>
#include <memory>
#include <vector>

#include <openjpeg.h>

// The pixels of a picture openjp2 decoded, row by row as 8-bit samples: grey
// or RGB whatever colour space the file codes them in (sYCC, CIELab, a grey
// profile), with the opacity its channel definitions name. A component
// sampled more coarsely than the picture's grid is repeated over the pixels
// each of its samples covers, so the picture keeps the grid's shape.
class Jpeg2000Pixels {
public:
    // The rows of `image` as decoded `reduce` levels below its full size,
    // which the caller keeps while this reads them, to be shrunk to `drawn`.
    // Grey is seen through `profile` if that is a grey ICC profile.
    Jpeg2000Pixels(const opj_image_t& image, int reduce, const QSize& drawn,
                   const QByteArray& profile);
    ~Jpeg2000Pixels();
    Jpeg2000Pixels(const Jpeg2000Pixels&) = delete;
    Jpeg2000Pixels& operator=(const Jpeg2000Pixels&) = delete;

    // False for components that make no picture.
    bool valid() const { return !m_planes.empty(); }
    RowShrinker::Samples samples() const;
    // The rows' size: the grid at the decoded level, or every n-th of its
    // pixels where every component is at least n times coarser and the
    // drawn size leaves room, so that a vast grid of few samples is not
    // walked pixel by pixel.
    QSize size() const { return m_size; }
    // Writes row `y` of the picture.
    void row(int y, uchar* out);

private:
    enum class Colours { Grey, Rgb, Ycc, Lab };

    // One component's samples at the picture's pixels.
    struct Plane {
        Plane(const opj_image_comp_t& c, const opj_image_t& image, int reduce, const QSize& size,
              const QSize& step);
        const OPJ_INT32* row(int y) const;
        // The sample under pixel `x` of `row`, unsigned.
        int at(const OPJ_INT32* row, int x) const { return row[columns[size_t(x)]] + offset; }
        uchar byte(int sample) const;
        // The sample as a share of the component's range.
        double share(int sample) const { return sample * unit; }

        const opj_image_comp_t* comp;
        // Half the range: what signed samples are raised by, and chroma's
        // zero.
        int half;
        int offset;
        int shift;
        int largest;
        double unit;
        // The grid row of the rows' first, the grid rows between two, and
        // the component's first row.
        qint64 top;
        int rowStep;
        qint64 firstRow;
        std::vector<int> columns;
    };

    // How a CIELab sample maps to its value: low + sample * step.
    struct LabRange {
        double low;
        double step;
    };
    struct LabTransform;

    void chooseLab(const opj_image_t& image);
    void readGreyProfile(const QByteArray& profile);
    // The row of CIELab samples as 8-bit sRGB, into m_rgb.
    void labRow();

    QSize m_size;
    int m_width = 0;
    Colours m_colours = Colours::Grey;
    bool m_alpha = false;
    // The colours are stored multiplied by the opacity.
    bool m_premultiplied = false;
    // Colours first, opacity last.
    std::vector<Plane> m_planes;
    // Grey levels through the file's grey profile; identity without one.
    std::array<uchar, 256> m_grey{};
    std::array<LabRange, 3> m_lab{};
    std::unique_ptr<LabTransform> m_labTransform;
    std::vector<const OPJ_INT32*> m_rows;
    // A row of CIELab values, and of them in sRGB.
    std::vector<double> m_labValues;
    std::vector<uchar> m_rgb;
};
