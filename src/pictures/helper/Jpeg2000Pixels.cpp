// SPDX-License-Identifier: MIT
#include "Jpeg2000Pixels.h"

#include "ColourProfile.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Rounds value / 2^shift up, the way JPEG 2000 sizes a reduced level: 101 two levels down is 104
// >> 2 = 26. The sum is 64-bit, so a coordinate near the 32-bit limit does not wrap.
qint64 ceilShift(qint64 value, int shift) {
    return (value + (qint64(1) << shift) - 1) >> shift;
}

// Rounds to nearest. The cast cuts towards zero, but a negative value ends at 0 either way.
uchar clampByte(double v) {
    return uchar(std::clamp(int(v + 0.5), 0, 255));
}

// Which components are colours and which one is the opacity: as the file's
// channel definitions say, else by their count, grey or RGB with the next
// one as opacity, as opj_decompress and libvips take them.
struct Roles {
    std::vector<int> colours;
    int alpha = -1;
};

Roles roles(const opj_image_t& image) {
    Roles result;
    const int count = int(image.numcomps);
    for (int i = 0; i < count; ++i) {
        // 1 is opacity, 2 opacity the colours are multiplied by; other
        // kinds count as colour.
        const bool opacity = image.comps[i].alpha == 1 || image.comps[i].alpha == 2;
        if (!opacity)
            result.colours.push_back(i);
        else if (result.alpha < 0)
            result.alpha = i;
    }
    // Reached with no marked opacity, so every component is still in the colours and the find
    // below cannot miss. Three unmarked components stay plain RGB.
    if (result.alpha < 0 && (count == 2 || count >= 4)) {
        result.alpha = count == 2 ? 1 : 3;
        result.colours.erase(std::find(result.colours.begin(), result.colours.end(), result.alpha));
    }
    // Rows are built from three colours or one, so two colours keep just the first, as grey. Five
    // unmarked components give colours 0, 1, 2, 4 with opacity 3, cut here to 0, 1, 2.
    result.colours.resize(result.colours.size() >= 3 ? 3
                                                     : std::min<size_t>(result.colours.size(), 1));
    return result;
}

} // namespace

struct Jpeg2000Pixels::LabTransform {
    ~LabTransform() {
        if (transform)
            cmsDeleteTransform(transform);
    }
    cmsHTRANSFORM transform = nullptr;
};

// Keeps a pointer to the component, so the image must outlive the plane. The caller has checked
// that prec is 1 to 31, which keeps the shifts in range and largest within an int. Twelve signed
// bits give half and offset 2048, shift 4 and largest 4095.
Jpeg2000Pixels::Plane::Plane(const opj_image_comp_t& c, const opj_image_t& image, int reduce,
                             const QSize& size, const QSize& step)
    : comp(&c), half(int(quint32(1) << (c.prec - 1))), offset(c.sgnd ? half : 0),
      shift(int(c.prec) - 8), largest(int((quint32(1) << c.prec) - 1)), unit(1.0 / largest),
      top(ceilShift(image.y0, reduce) + step.height() / 2), rowStep(step.height()),
      firstRow(ceilShift(c.y0, reduce)) {
    // A sample covers the dx x dy pixels of the grid from its own position
    // on; the grid's first pixels may lie before the first sample. Of a
    // step of several pixels the middle one stands for them.
    const qint64 left = ceilShift(image.x0, reduce) + step.width() / 2;
    const qint64 first = ceilShift(c.x0, reduce);
    columns.resize(size_t(size.width()));
    // Worked out once, so that a pixel costs one lookup. With x0 = 3, dx = 2 and a component
    // starting at 2, unreduced and at step 1, pixel 0 gives 3 / 2 - 2 = -1, clamped to 0, and
    // pixel 3 gives 6 / 2 - 2 = 1.
    for (int x = 0; x < size.width(); ++x)
        columns[size_t(x)] =
            int(std::clamp<qint64>((left + qint64(x) * step.width()) / c.dx - first, 0, c.w - 1));
}

const OPJ_INT32* Jpeg2000Pixels::Plane::row(int y) const {
    const qint64 sample =
        std::clamp<qint64>((top + qint64(y) * rowStep) / comp->dy - firstRow, 0, comp->h - 1);
    return comp->data + sample * comp->w;
}

// Deep samples lose their low bits, 4095 of 12 bits becoming 255. Shallow ones are stretched so
// that their largest value is full white: 7 of 4 bits is 7 * 255 / 15 = 119.
uchar Jpeg2000Pixels::Plane::byte(int sample) const {
    return uchar(std::clamp(shift >= 0 ? sample >> shift : sample * 255 / largest, 0, 255));
}

// An early return leaves m_planes empty, which is what valid() reports.
Jpeg2000Pixels::Jpeg2000Pixels(const opj_image_t& image, int reduce, const QSize& drawn,
                               const QByteArray& profile) {
    const Roles chosen = roles(image);
    if (chosen.colours.empty() || drawn.isEmpty())
        return;
    std::vector<int> used = chosen.colours;
    if (chosen.alpha >= 0)
        used.push_back(chosen.alpha);
    // These end as the smallest dx and dy in use. They cap the step below, so that no component
    // has samples skipped by a step wider than its own spacing.
    OPJ_UINT32 coarsestX = UINT32_MAX, coarsestY = UINT32_MAX;
    for (const int i : used) {
        const opj_image_comp_t& c = image.comps[i];
        // Plane divides by dx and dy, clamps to w - 1 and h - 1 and shifts by prec, and relies on
        // these checks.
        if (!c.data || c.w == 0 || c.h == 0 || c.dx == 0 || c.dy == 0 || c.prec < 1 || c.prec > 31)
            return;
        coarsestX = std::min(coarsestX, c.dx);
        coarsestY = std::min(coarsestY, c.dy);
    }
    // The corners are rounded before subtracting: from 1 to 8 one level down is 4 - 1 = 3 pixels,
    // where halving the width of 7 would give 4.
    const qint64 gridWidth = ceilShift(image.x1, reduce) - ceilShift(image.x0, reduce);
    const qint64 gridHeight = ceilShift(image.y1, reduce) - ceilShift(image.y0, reduce);
    // A grid 4000 wide drawn at 500 allows a step of 8, but components with dx 4 hold it to 4,
    // giving rows of 1000. One component with dx 1 keeps the step at 1.
    const QSize step(int(std::clamp<qint64>(gridWidth / drawn.width(), 1, coarsestX)),
                     int(std::clamp<qint64>(gridHeight / drawn.height(), 1, coarsestY)));
    m_size = QSize(int((gridWidth + step.width() - 1) / step.width()),
                   int((gridHeight + step.height() - 1) / step.height()));
    m_width = m_size.width();
    for (const int i : used)
        m_planes.emplace_back(image.comps[i], image, reduce, m_size, step);
    m_alpha = chosen.alpha >= 0;
    // Only a channel definition can say this; an opacity assumed from the count is taken as not
    // multiplied in.
    m_premultiplied = m_alpha && image.comps[chosen.alpha].alpha == 2;
    m_rows.resize(m_planes.size());
    if (chosen.colours.size() == 1) {
        m_colours = Colours::Grey;
        readGreyProfile(profile);
        return;
    }
    // sYCC as the file says; three components of full-size luma and chroma
    // halved across are taken as YCC too, as opj_decompress and libvips do.
    const opj_image_comp_t* c = image.comps;
    const bool unnamed =
        image.color_space == OPJ_CLRSPC_UNSPECIFIED || image.color_space == OPJ_CLRSPC_UNKNOWN;
    // The chroma's dy is not looked at, so chroma halved in both directions passes as well as
    // chroma halved across only.
    const bool ycc =
        image.color_space == OPJ_CLRSPC_SYCC || (unnamed && image.numcomps == 3 && c[0].dx == 1 &&
                                                 c[0].dy == 1 && c[1].dx > 1 && c[2].dx > 1);
    m_colours = ycc ? Colours::Ycc : Colours::Rgb;
    chooseLab(image);
}

// Defined here, where LabTransform is complete, as unique_ptr needs to delete it.
Jpeg2000Pixels::~Jpeg2000Pixels() = default;

// Must agree with the channel count row() writes: grey with opacity goes out as RGBA, its grey
// repeated three times.
RowShrinker::Samples Jpeg2000Pixels::samples() const {
    if (m_alpha)
        return RowShrinker::Samples::Rgba;
    return m_colours == Colours::Grey ? RowShrinker::Samples::Grey : RowShrinker::Samples::Rgb;
}

void Jpeg2000Pixels::readGreyProfile(const QByteArray& profile) {
    const auto levels = ColourProfile::greyLevels(profile);
    // A grey stays grey: green stands for the three.
    for (int i = 0; i < 256; ++i)
        m_grey[size_t(i)] = levels ? uchar(qGreen((*levels)[size_t(i)])) : uchar(i);
}

// Needs the three colour planes in place. Each early return leaves the RGB or YCC choice the
// constructor made.
void Jpeg2000Pixels::chooseLab(const opj_image_t& image) {
    // openjp2 hands CIELab's ranges over in place of a profile of no length:
    // nine words of the colour space, whether the defaults hold, then the
    // range and offset of L, a and b.
    if (!image.icc_profile_buf || image.icc_profile_len != 0)
        return;
    OPJ_UINT32 words[9];
    std::memcpy(words, image.icc_profile_buf, sizeof words);
    if (words[0] != 14)
        return;
    double range[3];
    double offset[3];
    const auto bits = [&](int i) { return double(m_planes[size_t(i)].comp->prec); };
    // The default offsets follow the bit depth: at 8 bits a has 128 and b has 64 + 32 = 96.
    if (words[1] == 0x44454600) {
        range[0] = 100, range[1] = 170, range[2] = 200;
        offset[0] = 0;
        offset[1] = std::exp2(bits(1) - 1);
        offset[2] = std::exp2(bits(2) - 2) + std::exp2(bits(2) - 3);
    } else {
        for (int i = 0; i < 3; ++i)
            range[i] = words[2 + 2 * i], offset[i] = words[3 + 2 * i];
    }
    // Folds range and offset into one line per component. For a at 8 bits, low is -170 * 128 / 255
    // = -85.33 and step 0.667, so sample 128 maps to 0.
    for (int i = 0; i < 3; ++i) {
        const double largest = m_planes[size_t(i)].largest;
        m_lab[size_t(i)] = {-range[i] * offset[i] / largest, range[i] / largest};
    }
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    auto transform = std::make_unique<LabTransform>();
    if (lab && srgb)
        transform->transform =
            cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    // A finished lcms2 transform no longer needs its profiles, so they are closed whether or not
    // it was made.
    if (lab)
        cmsCloseProfile(lab);
    if (srgb)
        cmsCloseProfile(srgb);
    if (!transform->transform)
        return;
    // Lab is chosen only once the transform exists, so labRow() never meets a null one.
    m_labTransform = std::move(transform);
    m_colours = Colours::Lab;
    m_labValues.resize(size_t(m_width) * 3);
    m_rgb.resize(size_t(m_width) * 3);
}

// Reads the row pointers in m_rows, so row() sets them first. The first three planes are the
// colours; opacity takes no part.
void Jpeg2000Pixels::labRow() {
    double* lab = m_labValues.data();
    for (int x = 0; x < m_width; ++x)
        for (size_t i = 0; i < 3; ++i)
            *lab++ = m_lab[i].low + m_planes[i].at(m_rows[i], x) * m_lab[i].step;
    cmsDoTransform(m_labTransform->transform, m_labValues.data(), m_rgb.data(),
                   cmsUInt32Number(m_width));
}

// `out` needs room for the width times the channels of samples(). Rows may be asked for in any
// order, but not from two threads at once, as m_rows and the Lab buffers are shared between calls.
void Jpeg2000Pixels::row(int y, uchar* out) {
    for (size_t i = 0; i < m_planes.size(); ++i)
        m_rows[i] = m_planes[i].row(y);
    if (m_colours == Colours::Lab)
        labRow();
    const Plane* alpha = m_alpha ? &m_planes.back() : nullptr;
    const int channels = m_alpha ? 4 : m_colours == Colours::Grey ? 1 : 3;
    uchar* p = out;
    for (int x = 0; x < m_width; ++x, p += channels) {
        switch (m_colours) {
        case Colours::Grey:
            p[0] = m_grey[m_planes[0].byte(m_planes[0].at(m_rows[0], x))];
            if (alpha)
                p[1] = p[2] = p[0];
            break;
        case Colours::Rgb:
            for (size_t i = 0; i < 3; ++i)
                p[i] = m_planes[i].byte(m_planes[i].at(m_rows[i], x));
            break;
        case Colours::Ycc: {
            // Full-range BT.601, chroma centred on half its range.
            const double luma = m_planes[0].share(m_planes[0].at(m_rows[0], x));
            // at() has already raised signed samples by half, so taking half off centres signed
            // and unsigned chroma alike.
            const double cb = m_planes[1].share(m_planes[1].at(m_rows[1], x) - m_planes[1].half);
            const double cr = m_planes[2].share(m_planes[2].at(m_rows[2], x) - m_planes[2].half);
            p[0] = clampByte(255 * (luma + 1.402 * cr));
            p[1] = clampByte(255 * (luma - 0.344136 * cb - 0.714136 * cr));
            p[2] = clampByte(255 * (luma + 1.772 * cb));
            break;
        }
        case Colours::Lab:
            std::memcpy(p, m_rgb.data() + 3 * x, 3);
            break;
        }
        if (!alpha)
            continue;
        p[3] = alpha->byte(alpha->at(m_rows.back(), x));
        // Undone after the conversion to RGB: a colour of 64 under opacity 128 becomes 64 * 255 /
        // 128 = 127. The min holds colours larger than their opacity at 255, and zero opacity
        // gives black instead of a division by zero.
        if (m_premultiplied && p[3] < 255)
            for (int i = 0; i < 3; ++i)
                p[i] = p[3] ? uchar(std::min(255, p[i] * 255 / p[3])) : 0;
    }
}
