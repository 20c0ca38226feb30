/*
 * Swaps frame buffers between two workers through a middle slot and measures frame rates over a
 * ring of time stamps. A push always exchanges pointers and marks the middle as fresh; a pull
 * exchanges only then and clears the mark. The counter's writer fills a slot before publishing the
 * index that readers start from.
 */
#include "triple_buffer.h"

#include <cstdlib>

// ---- CTripleBuffer ------------------------------------------------------------

CTripleBuffer::CTripleBuffer() : m_pMiddle(nullptr), m_nSize(0), m_bFresh(false)
{
    init_critical_section(&m_Lock);
}

CTripleBuffer::~CTripleBuffer()
{
    delete_critical_section(&m_Lock);
    Free();
}

unsigned char *CTripleBuffer::Alloc(unsigned size)
{
    if (size == m_nSize)
        return m_pMiddle;
    Free();
    m_pMiddle = static_cast<unsigned char *>(malloc(size));
    // The size is recorded only on success, so a later call with the same size tries again.
    if (m_pMiddle)
        m_nSize = size;
    return m_pMiddle;
}

void CTripleBuffer::Free()
{
    // After exchanges this may be a block a worker handed in, so the workers' buffers must come
    // from malloc too.
    free(m_pMiddle);
    m_pMiddle = nullptr;
    m_nSize = 0;
    m_bFresh = false;
}

bool CTripleBuffer::Flip(unsigned char **buffer, bool push)
{
    enter_critical_section(&m_Lock);
    bool exchanged = push || m_bFresh;
    if (exchanged) {
        unsigned char *held = *buffer;
        *buffer = m_pMiddle;
        m_pMiddle = held;
    }
    // A second pull without a push in between therefore returns false and leaves the caller's
    // buffer alone.
    m_bFresh = push;
    leave_critical_section(&m_Lock);
    return exchanged;
}

bool CTripleBuffer::IsEmpty()
{
    enter_critical_section(&m_Lock);
    bool empty = !m_bFresh;
    leave_critical_section(&m_Lock);
    return empty;
}

// ---- CFrameCounter ------------------------------------------------------------

namespace {

_LARGE_INTEGER performance_counter()
{
    _LARGE_INTEGER now = 0;
    QueryPerformanceCounter(&now);
    return now;
}

} // namespace

CFrameCounter::CFrameCounter() : CFrameCounter(performance_counter) {}

// A clock passed in must tick at the QueryPerformanceFrequency rate, since ticks are divided by
// it.
CFrameCounter::CFrameCounter(Clock clock) : m_Frequency(0), m_pClock(clock ? clock : performance_counter)
{
    QueryPerformanceFrequency(&m_Frequency);
    Reset();
}

void CFrameCounter::Reset()
{
    m_nIndex = 0;
    m_nFrames = 0;
    for (int i = 0; i < RING; ++i) {
        m_Stamps[i] = 0;
        m_Counts[i] = 0;
    }
}

CFrameCounter &CFrameCounter::operator++(int)
{
    Count(1);
    return *this;
}

CFrameCounter &CFrameCounter::operator+=(int frames)
{
    Count(frames);
    return *this;
}

void CFrameCounter::Count(int frames)
{
    int index = m_nIndex.load(std::memory_order_relaxed);
    int slot = index % RING;
    m_Stamps[slot].store(m_pClock(), std::memory_order_relaxed);
    m_nFrames.fetch_add(frames, std::memory_order_relaxed);
    m_Counts[slot].store(frames, std::memory_order_relaxed);
    // Past a full ring only the slot matters; stepping back a whole ring keeps
    // the index from overflowing into negative slots on a long stream.
    int next = index + 1 >= 2 * RING ? index + 1 - RING : index + 1;
    // Pairs with the acquire load in FramesPerSecond, so a reader that sees this index also sees
    // the slot written before it.
    m_nIndex.store(next, std::memory_order_release);
}

double CFrameCounter::FramesPerSecond() const
{
    int index = m_nIndex.load(std::memory_order_acquire);
    if (index < 2)
        return 0;
    // At index 13 the oldest event is in slot 3 and the newest in (3 + 9) % 10 = 2.
    int oldest = index < RING ? 0 : index % RING;
    int events = index < RING ? index : RING;
    int newest = (oldest + events - 1) % RING;
    _LARGE_INTEGER ticks =
        m_Stamps[newest].load(std::memory_order_relaxed) - m_Stamps[oldest].load(std::memory_order_relaxed);
    long long frames = 0;
    // Skips the oldest event, whose frames came before the measured time: ten single frames 40 ms
    // apart give 9 / 0.36 s = 25.
    for (int i = 1; i < events; ++i)
        frames += m_Counts[(oldest + i) % RING].load(std::memory_order_relaxed);
    double seconds = static_cast<double>(ticks) / static_cast<double>(m_Frequency);
    // A reader racing the writer can see the oldest slot already renewed;
    // no rate rather than a negative one.
    return seconds > 0 ? static_cast<double>(frames) / seconds : 0;
}
