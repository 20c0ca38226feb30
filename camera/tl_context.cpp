/*
 * Gives each thread its own record and hands out pointers into it.
 */
#include "tl_context.h"

namespace {

_tl_context_t &thread_record()
{
    thread_local _tl_context_t record{0, 0};
    return record;
}

} // namespace

int *tl_pnRet()
{
    return &thread_record().ret;
}

int *tl_pnFlags()
{
    return &thread_record().flags;
}
