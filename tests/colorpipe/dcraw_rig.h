// A DNG's raw samples as dcraw, the peer raw reader, reads them.
#pragma once

#include "checker.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The samples as dcraw reads them: 16-bit grey, unscaled. Empty, with the
// test failed, when it cannot.
inline std::vector<uint16_t> dcraw_samples(const TempFolder &dir, const std::string &path, int W, int H)
{
    CheckerRun dump = run_checker("dcraw", {"-D", "-4", "-T", "-c", path});
    EXPECT_EQ(dump.status, 0);
    std::string tiffPath = dir.path() + "/raw.tiff";
    FILE *f = fopen(tiffPath.c_str(), "wb");
    if (!f)
        return {};
    fwrite(dump.output.data(), 1, dump.output.size(), f);
    fclose(f);
    TIFF *tif = TIFFOpen(tiffPath.c_str(), "r");
    EXPECT_NE(tif, nullptr) << dump.output.substr(0, 200);
    if (!tif)
        return {};
    std::vector<uint16_t> out(static_cast<size_t>(W) * H);
    for (uint32_t y = 0; y < static_cast<uint32_t>(H); ++y)
        if (TIFFReadScanline(tif, out.data() + y * W, y, 0) != 1) {
            ADD_FAILURE() << "dcraw gave no row " << y;
            out.clear();
            break;
        }
    TIFFClose(tif);
    return out;
}
