// The base colour-correction matrices (by rows) and white-balance gains
// (first green, red, blue, second green) of each sensor family, and which
// head types use them.
#include "mipccorrect_p.h"

const CMatrixCC mip_Imatrix(1, 0, 0, 0, 1, 0, 0, 0, 1);

// The rows sum to about 1.01, 1.64 and 3.01, so a grey input does not stay grey: the matrix itself
// lifts blue for warm light, and the gains beside it can stay at 1.
const CMatrixCC mip_IncandescentCC_Generic(1.233262, 0.668535, -0.891797, -0.509548, 3.523649, -1.374529, -0.972061,
                                           -1.2486, 5.229594);
const CMatrixCC mip_SunCC_Generic(1.50131, -0.170243, -0.142405, -0.265222, 1.809596, -0.441883, -0.157299, -0.68964,
                                  1.85694);
// Used for families with null gains too. AutoWhiteBalance compares red and blue with exactly 1 to
// choose the iterated gains, so another value here would move all those families to interpolated
// gains.
const CMipGain mip_IncandescentGain_Generic{1, 1, 1, 1};
const CMipGain mip_SunGain_Generic{1, 1, 1, 1};

// The incandescent rows sum to 1, 1.2 and 1.5, the sun rows to about 1.2 each, so the lift of blue
// fades as the position moves towards sunlight.
const CMatrixCC mip_IncandescentCC_Ivrand(1.3, -0.4, 0.1, -0.3, 1.5, 0, -0.3, -1.3, 3.1);
const CMatrixCC mip_SunCC_Ivrand(1.055, 0.217, -0.055, -0.668, 2.133, -0.283, -0.344, -0.363, 1.906);

const CMatrixCC mip_IncandescentCC_Gorvat(1.74, -0.66, -0.05, -0.56, 2.02, -0.15, -0.38, -1.82, 3.41);
const CMatrixCC mip_SunCC_Gorvat(1.88, -0.9, 0.03, -0.19, 1.55, -0.25, 0.03, -0.91, 1.99);
// Blue is raised most under incandescent light and red most in sunlight. Without a weight map,
// position 0.5 gives red (0.875 + 1.5) / 2 = 1.1875 and blue (2 + 1.25) / 2 = 1.625.
const CMipGain mip_IncandescentGain_Gorvat{1, 0.875, 2, 1};
const CMipGain mip_SunGain_Gorvat{1, 1.5, 1.25, 1};

const CMatrixCC mip_IncandescentCC_Dorvik(1.3, -0.11, -0.18, -0.47, 2.03, -0.49, -0.86, -0.79, 5.66);
const CMatrixCC mip_SunCC_Dorvik(2.13, -0.09, -0.15, -0.44, 2.09, -0.5, -0.1, -0.31, 1.97);

// The two matrices differ just in row scale: the sun's red row is about 1.324 times the
// incandescent one, its blue row about 0.802 times, and the green rows are equal. Moving the
// position therefore shifts the balance of red and blue but not the mixing within a row.
const CMatrixCC mip_IncandescentCC_Jostel(2.343, -1.078, -0.25, -0.268, 1.561, -0.293, -0.198, -1.478, 2.941);
const CMatrixCC mip_SunCC_Jostel(3.102, -1.427, -0.331, -0.268, 1.561, -0.293, -0.159, -1.186, 2.36);

// Having no gains, this pair carries the change of light in its row sums: red goes from 0.81 to
// 2.44 and blue from 1.53 to 0.43.
const CMatrixCC mip_IncandescentCC_Bexmor(2.06, -0.85, -0.4, -0.53, 2.21, -0.66, -0.2, -1.7, 3.43);
const CMatrixCC mip_SunCC_Bexmor(3.94, -1.41, -0.09, -0.85, 2.13, -0.2, -0.28, -0.91, 1.62);

const CMatrixCC mip_IncandescentCC_Nuvrel(1.93, -0.96, 0.05, -0.43, 1.85, -0.26, -0.34, -1.64, 3.14);
const CMatrixCC mip_SunCC_Nuvrel(2.01, -1.08, 0.07, -0.27, 1.82, -0.49, -0.02, -0.79, 1.82);
// The red-to-blue ratio runs from about 0.556 here to 1.636 in sunlight. With a weight map,
// position 0.5 aims at their mean of about 1.096, not at the ratio of the averaged gains.
const CMipGain mip_IncandescentGain_Nuvrel{1, 1.25, 2.25, 1};
const CMipGain mip_SunGain_Nuvrel{1, 2.25, 1.375, 1};

const CMatrixCC mip_IncandescentCC_Caldrin(2.83, -1.42, -0.24, -0.53, 2.42, -0.68, -0.42, -1.55, 3.2);
const CMatrixCC mip_SunCC_Caldrin(3.22, -1.87, -0.1, -0.49, 2.69, -0.81, -0.18, -0.92, 2.27);
const CMipGain mip_IncandescentGain_Caldrin{1, 1.125, 2, 1};
const CMipGain mip_SunGain_Caldrin{1, 2, 1.375, 1};

const CMatrixCC mip_IncandescentCC_Ilbrek(3.3, -1.72, -0.35, -0.67, 2.87, -0.74, -0.63, -1.93, 3.73);
const CMatrixCC mip_SunCC_Ilbrek(3.19, -1.76, -0.07, -0.45, 2.3, -0.68, -0.12, -0.94, 2.28);
const CMipGain mip_IncandescentGain_Ilbrek{1, 1.125, 2, 1};
const CMipGain mip_SunGain_Ilbrek{1, 1.875, 1.25, 1};

const CMatrixCC mip_IncandescentCC_Derwik(2.4, -1.66, 0.19, -0.61, 1.95, -0.37, -0.56, -1.39, 2.93);
const CMatrixCC mip_SunCC_Derwik(2.22, -1.43, 0.16, -0.39, 2.06, -0.68, -0.19, -0.52, 1.69);
const CMipGain mip_IncandescentGain_Derwik{1, 1, 1.5, 1};
const CMipGain mip_SunGain_Derwik{1, 1.5, 1.125, 1};

// Each incandescent row sums to 1.17 except blue at about 3.46; in sunlight blue falls to about
// 2.46 while the others hold, so the position acts mainly on blue.
const CMatrixCC mip_IncandescentCC_KorvelSOC(2.237, -1.429, 0.362, -0.309, 1.42, 0.059, -1.028, 0.362, 4.121);
const CMatrixCC mip_SunCC_KorvelSOC(2.056, -1.087, 0.201, -0.167, 1.362, -0.024, -0.066, 0.201, 2.32);

const CMatrixCC mip_IncandescentCC_Ostrik(2.06, -1.38, 0.32, -0.11, 1.28, -0.17, -0.07, -0.82, 1.89);
const CMatrixCC mip_SunCC_Ostrik(2.03, -1.11, 0.08, -0.04, 1.19, -0.15, 0.01, -0.6, 1.59);

const CMatrixCC mip_IncandescentCC_Parvel(2.04, -0.8, -0.24, -0.23, 1.72, -0.49, -0.01, -0.52, 1.53);
const CMatrixCC mip_SunCC_Parvel(2.13, -0.96, -0.17, -0.33, 1.64, -0.31, -0.06, -0.88, 1.94);
// Red is 1 here and blue is 1 in sunlight, but the unit test needs both gains at both ends to be
// 1, so this family still interpolates its gains.
const CMipGain mip_IncandescentGain_Parvel{1, 1, 2.154, 1};
const CMipGain mip_SunGain_Parvel{1, 1.7, 1, 1};

const CMatrixCC mip_IncandescentCC_HaltorSOC(1.786, -0.917, 0.302, -0.248, 1.335, 0.083, -0.529, 0.302, 2.781);
const CMatrixCC mip_SunCC_HaltorSOC(1.454, -0.292, 0.008, -0.17, 1.37, -0.029, -0.024, 0.008, 1.831);

const CMatrixCC mip_IncandescentCC_QuildenSOC(2.229, -1.639, 0.58, -0.232, 1.506, -0.104, -0.324, 0.58, 3.024);
const CMatrixCC mip_SunCC_QuildenSOC(2.398, -1.397, 0.17, -0.123, 1.42, -0.127, -0.022, 0.17, 2.02);

const CMatrixCC mip_IncandescentCC_Uskrel(1.228, -0.717, 0.589, -0.813, 2.086, -0.065, -0.318, -1.667, 3.233);
const CMatrixCC mip_SunCC_Uskrel(1.637, -0.711, 0.174, -0.81, 2.15, -0.182, -0.291, -0.569, 1.98);
const CMipGain mip_IncandescentGain_Uskrel{1, 1.15, 2.5, 1};
const CMipGain mip_SunGain_Uskrel{1, 1.6, 1.3, 1};

const CMatrixCC mip_IncandescentCC_KarnupSOC(1.995, -1.166, 0.341, -0.248, 1.34, 0.078, -0.711, 0.341, 3.083);
const CMatrixCC mip_SunCC_KarnupSOC(1.648, -0.518, 0.041, -0.107, 1.28, -0.003, -0.011, 0.041, 1.973);

// Copies of the Uskrel matrices, so these definitions must stay below them: objects in one source
// file are initialised in order of definition, and a copy placed earlier could read matrices not
// yet built.
const CMatrixCC mip_IncandescentCC_Valmek(mip_IncandescentCC_Uskrel);
const CMatrixCC mip_SunCC_Valmek(mip_SunCC_Uskrel);
// The gains are this family's own, although the matrices are shared.
const CMipGain mip_IncandescentGain_Valmek{1, 0.9, 2.7, 1};
const CMipGain mip_SunGain_Valmek{1, 1.15, 1.85, 1};

namespace {

// Each head type stands in one row; if one were listed twice, the earlier row would win. The
// number lists live as long as the table because the rows are brace-initialised in place.
// Assigning a temporary list to a row's parts later would leave it pointing at dead storage.
const CCFamily kFamilies[] = {
    {{3, 7, 8, 10, 17}, &mip_IncandescentCC_Ivrand, &mip_SunCC_Ivrand, nullptr, nullptr},
    {{9, 12}, &mip_IncandescentCC_Gorvat, &mip_SunCC_Gorvat, &mip_IncandescentGain_Gorvat, &mip_SunGain_Gorvat},
    {{13, 28, 49, 53, 64, 65, 91, 92, 108}, &mip_IncandescentCC_Dorvik, &mip_SunCC_Dorvik, nullptr, nullptr},
    {{14, 20}, &mip_IncandescentCC_Jostel, &mip_SunCC_Jostel, nullptr, nullptr},
    {{15, 16}, &mip_IncandescentCC_Bexmor, &mip_SunCC_Bexmor, nullptr, nullptr},
    {{22, 40, 73, 85},
     &mip_IncandescentCC_Nuvrel,
     &mip_SunCC_Nuvrel,
     &mip_IncandescentGain_Nuvrel,
     &mip_SunGain_Nuvrel},
    {{23, 27, 34, 37, 45, 80},
     &mip_IncandescentCC_Caldrin,
     &mip_SunCC_Caldrin,
     &mip_IncandescentGain_Caldrin,
     &mip_SunGain_Caldrin},
    {{25, 33, 38, 39, 41, 47, 66, 67, 74, 79, 93, 106},
     &mip_IncandescentCC_Ilbrek,
     &mip_SunCC_Ilbrek,
     &mip_IncandescentGain_Ilbrek,
     &mip_SunGain_Ilbrek},
    {{42, 48, 50, 52, 63},
     &mip_IncandescentCC_Derwik,
     &mip_SunCC_Derwik,
     &mip_IncandescentGain_Derwik,
     &mip_SunGain_Derwik},
    {{46, 56}, &mip_IncandescentCC_KorvelSOC, &mip_SunCC_KorvelSOC, nullptr, nullptr},
    {{43, 59, 77, 78}, &mip_IncandescentCC_Ostrik, &mip_SunCC_Ostrik, nullptr, nullptr},
    {{51, 57, 82}, &mip_IncandescentCC_Parvel, &mip_SunCC_Parvel, &mip_IncandescentGain_Parvel, &mip_SunGain_Parvel},
    {{54}, &mip_IncandescentCC_HaltorSOC, &mip_SunCC_HaltorSOC, nullptr, nullptr},
    {{55, 62, 68, 69, 70, 87}, &mip_IncandescentCC_QuildenSOC, &mip_SunCC_QuildenSOC, nullptr, nullptr},
    {{60, 90}, &mip_IncandescentCC_Uskrel, &mip_SunCC_Uskrel, &mip_IncandescentGain_Uskrel, &mip_SunGain_Uskrel},
    {{61, 72, 75, 76, 104, 115}, &mip_IncandescentCC_KarnupSOC, &mip_SunCC_KarnupSOC, nullptr, nullptr},
    {{88, 96, 97, 100, 101, 102, 107, 109, 112, 116, 117},
     &mip_IncandescentCC_Valmek,
     &mip_SunCC_Valmek,
     &mip_IncandescentGain_Valmek,
     &mip_SunGain_Valmek},
};

// The empty list never matches a search, so this row is reached just as the fallback.
const CCFamily kGeneric = {
    {}, &mip_IncandescentCC_Generic, &mip_SunCC_Generic, &mip_IncandescentGain_Generic, &mip_SunGain_Generic};

} // namespace

// Searches the rows in order: 28 stops at the third row, Dorvik, while 0 or 2 matches nothing and
// gets the generic row. The reference is to a static table and stays valid.
const CCFamily &mip_ccFamily(int headType)
{
    for (const CCFamily &f : kFamilies)
        for (int part : f.parts)
            if (part == headType)
                return f;
    return kGeneric;
}
