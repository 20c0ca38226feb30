// A fake sensor family for the stream sensor of the simulated board whose
// still reads the whole array from row 0: the still saves the preview's
// first row ("ROW_START") and puts it back when it ends, as the families
// with a full-window still do with their window. With keepsNothing its save
// keeps nothing, as the families whose firmware keeps the preview do.
#pragma once

#include "devicelib/mi_errors.h"
#include "devicelib/mi_sensorreg.h"
#include "sensorlib/misc_families.h"
#include "sensorlib/misc_reglist.h"
#include "sensorlib/misc_snapshot.h"

#include <atomic>
#include <cstdlib>
#include <iterator>

class RowStillFamily {
  public:
    // A part the still dispatchers route to a family of their own.
    static constexpr mi_u32 kPart = 89;

    RowStillFamily()
    {
        handlers_.setSnapshotMode = full_window;
        handlers_.saveSnapshot = save_first_row;
        handlers_.restoreSnapshot = put_first_row_back;
        for (size_t i = 0; i < std::size(kRoles); ++i) {
            const misc_family token = misc_routeFamily(kRoles[i], kPart);
            before_[i] = misc_familyHandlers(token);
            misc_registerFamily(token, &handlers_);
        }
        saves = 0;
        keepsNothing = false;
    }
    // A program that links the real family keeps it for its other tests.
    ~RowStillFamily()
    {
        for (size_t i = std::size(kRoles); i-- > 0;)
            misc_registerFamily(misc_routeFamily(kRoles[i], kPart), before_[i]);
    }
    RowStillFamily(const RowStillFamily &) = delete;
    RowStillFamily &operator=(const RowStillFamily &) = delete;

    static inline std::atomic<int> saves{0};
    static inline std::atomic<bool> keepsNothing{false};

  private:
    static constexpr misc_role kRoles[] = {MISC_ROLE_SNAPSHOT_MODE, MISC_ROLE_SAVE_SNAPSHOT,
                                           MISC_ROLE_RESTORE_SNAPSHOT};

    static void full_window(_mi_sensorControl_t *, int on, double, double, double, double, mi_regList_t *list)
    {
        if (on)
            misc_AppendRegListWrite(list, "ROW_START", "", 0, 1);
    }
    // Null, and the failure told, as a family's save, when the row cannot be read.
    static void *save_first_row(_mi_sensorControl_t *record)
    {
        ++saves;
        if (keepsNothing)
            return nullptr;
        mi_u32 row = 0;
        if (mi_ReadSensorRegStr(record->camera, "ROW_START", "", &row) != MI_CAMERA_SUCCESS) {
            misc_saveFailed();
            return nullptr;
        }
        auto *saved = static_cast<mi_u32 *>(malloc(sizeof(mi_u32)));
        if (saved)
            *saved = row;
        return saved;
    }
    static void put_first_row_back(_mi_sensorControl_t *, void **saved, mi_regList_t *list)
    {
        if (!*saved)
            return;
        misc_AppendRegListWrite(list, "ROW_START", "", *static_cast<mi_u32 *>(*saved), 1);
        free(*saved);
        *saved = nullptr;
    }

    misc_family_t handlers_{};
    const misc_family_t *before_[std::size(kRoles)] = {};
};
