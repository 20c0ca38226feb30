#include "misc_shared.h"

#include <cstring>
#include <mutex>

namespace {

// Guards the curve of every record; one frame's read and one hook's write
// are all that ever wait on it.
std::mutex g_colourFactsLock;

bool same_curve(const misc_decompand_t &a, const misc_decompand_t &b)
{
    return a.in_bits == b.in_bits && a.out_bits == b.out_bits && a.in_use == b.in_use &&
           std::memcmp(a.knee_in, b.knee_in, sizeof a.knee_in) == 0 &&
           std::memcmp(a.knee_out, b.knee_out, sizeof a.knee_out) == 0 &&
           std::memcmp(a.slope, b.slope, sizeof a.slope) == 0;
}

// The two words are stored atomically as well: the pipeline's state store
// reads and sets the companding on its own.
void set_compression(_mi_sensorControl_t *record, int32_t compress, int32_t ccpDataFormat)
{
    mi_updateShared(record->compress, compress);
    mi_updateShared(record->ccp_data_format, ccpDataFormat);
}

} // namespace

void misc_setColourFacts(_mi_sensorControl_t *record, const misc_colourFacts_t &facts)
{
    if (!record)
        return;
    std::lock_guard<std::mutex> lock(g_colourFactsLock);
    set_compression(record, facts.compress, facts.ccp_data_format);
    if (!same_curve(record->decompand, facts.decompand))
        record->decompand = facts.decompand;
}

void misc_setCompression(_mi_sensorControl_t *record, int32_t compress, int32_t ccpDataFormat)
{
    if (!record)
        return;
    std::lock_guard<std::mutex> lock(g_colourFactsLock);
    set_compression(record, compress, ccpDataFormat);
}

void misc_updateSharedText(char *word, size_t size, const char *text)
{
    if (!word || size == 0)
        return;
    size_t i = 0;
    for (; text && text[i] && i + 1 < size; ++i)
        mi_updateShared(word[i], text[i]);
    mi_updateShared(word[i], '\0');
}

misc_colourFacts_t misc_colourFacts(const _mi_sensorControl_t *record)
{
    misc_colourFacts_t facts{};
    if (!record)
        return facts;
    std::lock_guard<std::mutex> lock(g_colourFactsLock);
    facts.compress = mi_loadShared(record->compress);
    facts.ccp_data_format = mi_loadShared(record->ccp_data_format);
    facts.decompand = record->decompand;
    return facts;
}
