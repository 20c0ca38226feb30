// The colour-correction state of one colour pipeline: two base matrices
// with their white-balance gains (incandescent and sunlight, chosen per
// sensor family), the position between them that automatic white balance
// finds or the user sets, the current matrix moved towards it frame by
// frame, and the final matrix after saturation and normalisation that the
// demosaic filters and the DNG writer read. Runs on the display thread.
#pragma once

#include "mipawb.h"
#include "mipmatrix.h"

// Owns both estimators through raw pointers and deletes them in its destructor, which is why
// copying is disabled. Most state is public, but writing a field does not refresh what is derived
// from it; the Set and Update methods do that where they call ApplySat or currentFromBase.
class CMipCCorrect {
  public:
    CMipCCorrect(_mi_camera_t *camera, double saturation);
    ~CMipCCorrect();
    CMipCCorrect(const CMipCCorrect &) = delete;
    CMipCCorrect &operator=(const CMipCCorrect &) = delete;

    // Points into this object and is null for an invalid kind. Writing through it leaves the
    // current matrix as it is until the next rebuild.
    CMatrixCC *GetCCM(tagCCM which);
    int SetCCM(tagCCM which, CMatrixCC *m);
    CMipGain *GetCCGain(tagCCM which);
    int SetCCGain(tagCCM which, CMipGain *g);
    WeightMap *GetWeightMap();
    int SetWeightMap(WeightMap *map);
    void SetRoi(int left, int right, int top, int bottom);
    bool GetRoiMapXY(double &x, double &y);
    void CalcRoiMapPosition(short *img, int width, int height, int pitch, int phase, int cfa);

    // The matrix before saturation and normalisation; GetCurrentCCMSat gives the one after them.
    // Both are rewritten in place, so the pointers stay valid for the object's lifetime while the
    // contents change.
    CMatrix *GetCurrentCCM() { return &m_currentCcm; }
    CMatrix *GetCurrentCCMSat() { return &m_currentCcmSat; }
    void GetCurrentCCMs(double *pos, double *red, double *blue);
    void SetCurrentCCMs(double pos, double red, double blue);

    int UpdateSat(double saturation);
    // Bypasses the base matrix, so m holds until UpdateCurrent, SetCurrentCCMs or
    // SetApplyGainsToCcm rebuilds the current matrix from the base.
    int UpdateFinalCCM(CMatrixCC m);
    int ApplySat();
    int SetApplyGainsToCcm(bool on);
    int SetSaturationInterpolation(bool on);
    int SetMatrixNormalization(bool on);

    void AutoWhiteBalance(short *img, int width, int height, int pitch, int phase, int cfa, double dt);
    void CalcNewBaseMatrix(CMatrixCC *a, CMatrixCC *b, double t);
    void CalcNewBaseGain(CMipGain *a, CMipGain *b, double t);
    void UpdateCurrent();

    // Gains the target gains are divided by, relative to the first green.
    CMipGain m_sensorGain;
    CMipGain m_wbGain;
    // Multiplied by m_dTimeStep to give the number of calls in which the distance to the target
    // shrinks to 1/50.
    int m_nSpeed = 15;
    // Written by each UpdateCurrent as the step it used; setting it does not change the speed.
    double m_dFactor = 0.05;
    double m_dTimeStep = 0;
    int m_nAwb2Mode = 0;
    int m_bRoiMap = 0;
    CAwbCalc1 *m_pAwb1;
    CAwbCalc2 *m_pAwb2;
    double m_dSaturation;
    // Start of the chain: m_baseCcm, then m_currentCcm with the gains, then m_currentCcmSat. A
    // change to one needs those after it rebuilt.
    CMatrixCC m_baseCcm{1, 0, 0, 0, 1, 0, 0, 0, 1};
    CMipGain m_baseGain;
    CMatrixCC m_currentCcm{1, 0, 0, 0, 1, 0, 0, 0, 1};
    CMatrixCC m_ccm[2] = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    CMipGain m_ccGain[2];
    // Index into m_ccm of the matrix at position 0; m_nTo is the one at position 1.
    int m_nFrom = 0;
    int m_nTo = 1;
    double m_dTargetPos = 0.5;
    double m_dCurrentPos = 0.5;
    // Red, green, blue. The corrector's own methods write entries 0 and 2, so green stays at 1 as
    // the reference.
    double m_dTargetGain[3] = {1, 1, 1};
    double m_dCurrentGain[3] = {1, 1, 1};
    // Also decides what the estimators are told: when off, the white-balance gains are multiplied
    // into the sensor gains they receive.
    bool m_bApplyGains = true;
    bool m_bSatInterp = true;
    bool m_bNormalize = true;
    CMatrixCC m_currentCcmSat{1, 0, 0, 0, 1, 0, 0, 0, 1};

  private:
    bool weightMapMode() const;
    void currentFromBase();
    CMipGain estimatorGains() const;
};

// The base tables by sensor family, built before the program starts.
extern const CMatrixCC mip_Imatrix;
extern const CMatrixCC mip_IncandescentCC_Generic, mip_SunCC_Generic;
extern const CMipGain mip_IncandescentGain_Generic, mip_SunGain_Generic;
// Families declared without gains have null gain pointers in their table row and get the generic
// unit gains.
extern const CMatrixCC mip_IncandescentCC_Ivrand, mip_SunCC_Ivrand;
extern const CMatrixCC mip_IncandescentCC_Gorvat, mip_SunCC_Gorvat;
extern const CMipGain mip_IncandescentGain_Gorvat, mip_SunGain_Gorvat;
extern const CMatrixCC mip_IncandescentCC_Dorvik, mip_SunCC_Dorvik;
extern const CMatrixCC mip_IncandescentCC_Jostel, mip_SunCC_Jostel;
extern const CMatrixCC mip_IncandescentCC_Bexmor, mip_SunCC_Bexmor;
extern const CMatrixCC mip_IncandescentCC_Nuvrel, mip_SunCC_Nuvrel;
extern const CMipGain mip_IncandescentGain_Nuvrel, mip_SunGain_Nuvrel;
extern const CMatrixCC mip_IncandescentCC_Caldrin, mip_SunCC_Caldrin;
extern const CMipGain mip_IncandescentGain_Caldrin, mip_SunGain_Caldrin;
extern const CMatrixCC mip_IncandescentCC_Ilbrek, mip_SunCC_Ilbrek;
extern const CMipGain mip_IncandescentGain_Ilbrek, mip_SunGain_Ilbrek;
extern const CMatrixCC mip_IncandescentCC_Derwik, mip_SunCC_Derwik;
extern const CMipGain mip_IncandescentGain_Derwik, mip_SunGain_Derwik;
extern const CMatrixCC mip_IncandescentCC_KorvelSOC, mip_SunCC_KorvelSOC;
extern const CMatrixCC mip_IncandescentCC_Ostrik, mip_SunCC_Ostrik;
extern const CMatrixCC mip_IncandescentCC_Parvel, mip_SunCC_Parvel;
extern const CMipGain mip_IncandescentGain_Parvel, mip_SunGain_Parvel;
extern const CMatrixCC mip_IncandescentCC_HaltorSOC, mip_SunCC_HaltorSOC;
extern const CMatrixCC mip_IncandescentCC_QuildenSOC, mip_SunCC_QuildenSOC;
extern const CMatrixCC mip_IncandescentCC_Uskrel, mip_SunCC_Uskrel;
extern const CMipGain mip_IncandescentGain_Uskrel, mip_SunGain_Uskrel;
extern const CMatrixCC mip_IncandescentCC_KarnupSOC, mip_SunCC_KarnupSOC;
extern const CMatrixCC mip_IncandescentCC_Valmek, mip_SunCC_Valmek;
extern const CMipGain mip_IncandescentGain_Valmek, mip_SunGain_Valmek;
