// Every fixed-point data type name as a description or a preset may write
// it: in its own small letters, in capitals and mixed.
#pragma once

#include "devicelib/mi_datatypes.h"

#include <string>
#include <vector>

struct DataTypeSpelling {
    std::string name;
    int type;
};

inline std::vector<DataTypeSpelling> FixedPointSpellings()
{
    std::vector<DataTypeSpelling> spellings;
    for (int type = MI_UFIXED1; type <= MI_FIXED32; ++type) {
        if (type == MI_SIGNED)
            continue;
        std::string name = mi_GetDataTypeString(type), upper = name, mixed = name;
        for (size_t i = 0; i < name.size(); ++i) {
            if (name[i] >= 'a' && name[i] <= 'z')
                upper[i] = static_cast<char>(name[i] - 'a' + 'A');
            mixed[i] = i % 2 ? upper[i] : name[i];
        }
        for (const std::string &spelling : {name, upper, mixed})
            spellings.push_back({spelling, type});
    }
    return spellings;
}
