// The grab and display workers' own frame buffers: plain heap blocks, so
// that the triple buffer can pass them between the workers.
#pragma once

// Keeps the block when it already has the size; otherwise frees it and
// allocates an uninitialised one. Null (and size 0) on failure.
unsigned char *frame_buffer_alloc(unsigned char *&block, unsigned &blockSize, unsigned size);
void frame_buffer_free(unsigned char *&block, unsigned &blockSize);
