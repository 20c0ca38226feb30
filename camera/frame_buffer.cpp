/*
 * Resizes and frees a heap block through the caller's pointer and size, updated together.
 */
#include "frame_buffer.h"

#include <cstdlib>

unsigned char *frame_buffer_alloc(unsigned char *&block, unsigned &blockSize, unsigned size)
{
    // Returns null, yet any existing block stays allocated and recorded.
    if (size == 0)
        return nullptr;
    if (block && size == blockSize)
        return block;
    // The old block is gone even if malloc then fails.
    frame_buffer_free(block, blockSize);
    block = static_cast<unsigned char *>(malloc(size));
    blockSize = block ? size : 0;
    return block;
}

void frame_buffer_free(unsigned char *&block, unsigned &blockSize)
{
    free(block);
    block = nullptr;
    blockSize = 0;
}
