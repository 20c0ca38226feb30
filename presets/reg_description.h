// A snapshot's register dump written as preset lines, so that the values in
// a description can be loaded back like a saved register section.
#pragma once

#include "camera/std_string.h"

struct _mi_camera_t;
struct _misc_regDump_;
struct _misc_regBlock_;

// Appends a "//  <title>:" line for each titled block whose title differs
// from the one before, then a "KEY= arguments" line for every dumped value
// whose address is a register of the description (far registers only while
// far access is allowed).
void GetRegDescription(_mi_camera_t *camera, _misc_regDump_ *dump, CStdStr<char> &out);
// The lines of count values of the block from value index on.
void prepareMsg(int index, int count, const _misc_regBlock_ *block, CStdStr<char> &out, _mi_camera_t *camera);
