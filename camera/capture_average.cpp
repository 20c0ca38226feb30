// Averaging of still frames over the capture's 16-bit colour image as the
// working store: raw samples as one 32-bit value per pixel, packed pixels
// as one 16-bit value per channel; both fit its 6 bytes per pixel.
#include "display.h"

#include "pixel_layout.h"

#include "colorpipe/capture.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_sensor.h"

#include <cstdlib>
#include <cstring>

namespace {

struct average_job_t {
    const unsigned char *frame;
    unsigned char *target;
    unsigned char *store;
    long long pixels;
    pixel_layout_t layout;
    int type;
};

int32_t slot(const average_job_t &job, long long i, int ch)
{
    if (job.layout.raw) {
        int32_t v;
        memcpy(&v, job.store + 4 * i, sizeof v);
        return v;
    }
    uint16_t v;
    memcpy(&v, job.store + 2 * (3 * i + ch), sizeof v);
    return v;
}

void set_slot(average_job_t &job, long long i, int ch, int32_t value)
{
    if (job.layout.raw) {
        memcpy(job.store + 4 * i, &value, sizeof value);
        return;
    }
    uint16_t v = static_cast<uint16_t>(value);
    memcpy(job.store + 2 * (3 * i + ch), &v, sizeof v);
}

int32_t sample(const average_job_t &job, long long i, int ch)
{
    const unsigned char *p = job.frame + i * job.layout.bytes;
    if (job.layout.raw)
        return ReadRawSample(p, job.layout);
    return static_cast<int32_t>(ChannelOf(ReadPixelWord(p, job.layout.bytes), job.layout.ch[ch]));
}

// Packed channels are combined as 8-bit values with their top bit at the
// top of the byte.
int32_t to_byte(int32_t v, int bits)
{
    return bits <= 8 ? v << (8 - bits) : v >> (bits - 8);
}

int32_t from_byte(int32_t v, int bits)
{
    return bits <= 8 ? v >> (8 - bits) : v << (bits - 8);
}

// The step that moves a stored sample toward a new one; an outlier far from
// the store does not move it at all.
int32_t combine_step(int32_t d, int k)
{
    int32_t t1 = 3 << k, t2 = 6 << k, t3 = 9 << k;
    if (d <= t1)
        return d / 2;
    if (d <= t2)
        return t1 / 2;
    if (d <= t3)
        return (t3 - d) / 2;
    return 0;
}

} // namespace

struct CDisplay::AverageJob : average_job_t {};

// The known size of a buffer the display or its capture holds; 0 for any
// other pointer.
unsigned CDisplay::BufferBytes(const unsigned char *buffer) const
{
    if (!buffer)
        return 0;
    if (buffer == m_pDisplayBuffer)
        return m_nDisplayBufferSize;
    const CCapture *c = m_pCapture;
    bool averaged = m_pColorPipe->GetState(STILL_CAPTURE_AVERAGE) != 0;
    for (int i = 0; c && c->m_ppFrames && i < c->m_nFrameBuffers; ++i)
        if (c->m_ppFrames[i] == buffer)
            return static_cast<unsigned>(i == 0 && averaged ? c->m_nWorkSize : c->m_nFrameSize);
    return 0;
}

// Frame, target and store must hold the sensor's whole image; otherwise
// nothing is averaged.
bool CDisplay::PrepareAverage(unsigned char *frame, unsigned char *target, AverageJob &job)
{
    const _mi_sensor_t *s = m_pCamera ? m_pCamera->sensor : nullptr;
    if (!m_pCapture || !s || !frame || !target)
        return false;
    // The raw frame as grabbed, in the sensor's own type.
    job.type = static_cast<mi_image_types>(m_pColorPipe->GetState(INPUT_IMAGETYPE));
    if (!PixelLayoutOf(job.type, job.layout))
        return false;
    unsigned short *store = m_pCapture->Color16Image();
    job.pixels = static_cast<long long>(s->width) * s->height;
    long long need = job.pixels * job.layout.bytes;
    if (!store || job.pixels <= 0 || need > BufferBytes(frame) || need > BufferBytes(target) ||
        job.pixels * 6 > m_pCapture->m_nColor16Size)
        return false;
    job.frame = frame;
    job.target = target;
    job.store = reinterpret_cast<unsigned char *>(store);
    return true;
}

void CDisplay::AverageRawData(unsigned char *frame, unsigned char *target)
{
    AverageJob job;
    if (!PrepareAverage(frame, target, job))
        return;
    int mode = m_pColorPipe->GetState(STILL_CAPTURE_AVERAGE);
    if (mode == 1)
        AccumulateAverageRawData(job);
    else if (mode == 2)
        DisCombineRawData(job);
}

void CDisplay::AccumulateAverageRawData(AverageJob &job)
{
    CCapture &c = *m_pCapture;
    if (c.m_nAveraged == 0)
        memset(job.store, 0, static_cast<size_t>(job.pixels * 6));
    for (long long i = 0; i < job.pixels; ++i)
        for (int ch = 0; ch < job.layout.channels; ++ch)
            set_slot(job, i, ch, slot(job, i, ch) + sample(job, i, ch));
    if (++c.m_nAveraged == c.m_nCaptureFrames)
        WriteBackAverage(job, c.m_nCaptureFrames);
}

void CDisplay::DisCombineRawData(AverageJob &job)
{
    CCapture &c = *m_pCapture;
    int k = BitsAbove8(job.type);
    for (long long i = 0; i < job.pixels; ++i) {
        for (int ch = 0; ch < job.layout.channels; ++ch) {
            int32_t n = sample(job, i, ch);
            if (!job.layout.raw)
                n = to_byte(n, job.layout.ch[ch].bits);
            int32_t s = c.m_nAveraged == 0 ? n : slot(job, i, ch);
            int32_t step = combine_step(std::abs(n - s), k);
            set_slot(job, i, ch, n > s ? s + step : s - step);
        }
    }
    if (++c.m_nAveraged == c.m_nCaptureFrames)
        WriteBackAverage(job, 0);
}

// divisor 0: the store holds combined values (packed ones as bytes).
void CDisplay::WriteBackAverage(AverageJob &job, int divisor)
{
    const pixel_layout_t &l = job.layout;
    for (long long i = 0; i < job.pixels; ++i) {
        unsigned char *out = job.target + i * l.bytes;
        if (l.raw) {
            int32_t v = slot(job, i, 0);
            WritePixelWord(out, l.bytes, static_cast<uint64_t>(static_cast<int64_t>(divisor ? v / divisor : v)));
            continue;
        }
        uint64_t word = ReadPixelWord(job.frame + i * l.bytes, l.bytes);
        for (int ch = 0; ch < l.channels; ++ch) {
            int32_t v = slot(job, i, ch);
            v = divisor ? v / divisor : from_byte(v, l.ch[ch].bits);
            word = WithChannel(word, l.ch[ch], static_cast<unsigned>(v));
        }
        WritePixelWord(out, l.bytes, word);
    }
}
