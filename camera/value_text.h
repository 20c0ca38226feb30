// Preset values and texts shared by the class layers: integer parsing and
// validation, printf-style and time texts, and the program's version.
#pragma once

#include "std_string.h"

// Digits, a leading '-', or hexadecimal digits after a "0x" prefix.
bool ValidValue(const char *text);
// Decimal, with an optional leading '-'; stops at the first other character.
int IntStr2Int(const char *text);
// Hexadecimal, with an optional "0x"; stops at the first other character.
int HexStr2Int(const char *text);
// HexStr2Int after a "0x" prefix, else IntStr2Int.
int Str2Int(const char *text);

// The value through "%<width>.<precision>f".
CStdStr<char> Flt2Str(double value, int width, int precision);
// printf-style; the whole text, however long.
CStdStr<char> FormatStr(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The local time now through strftime (at most 99 bytes) in the C
// locale's words, whatever the user's locale (files carry it); empty where
// it does not fit; a null format gives "%H:%M:%S - %A, %B %d, %Y".
CStdStr<char> CurrentTimeString(const char *format);

// Each output may be null: version {4, 5, 0, 0} (four ints), its text (at
// least 8 bytes) and the build kind (at least 10 bytes).
void Get_BuildVersion(int *version, char *text, char *build);
// The build date as "MM/DD/YYYY" into at least 11 bytes.
void GetCompileDate(char *text);

// ---- register values by data type (mi_data_types) ----------------------------
// Thin wrappers over the device library's conversions; the mask is the
// register's width mask.

// The type's name; empty when it has none.
CStdStr<char> Format2Name(int type);
int FormatFromName(const char *name);
unsigned FormatStr2Int(int type, const char *text, unsigned mask);
CStdStr<char> FormatInt2Str(int type, unsigned value, unsigned mask);
double FormatInt2Double(int type, unsigned value, unsigned mask);
unsigned FormatDouble2Int(int type, double value, unsigned mask);
CStdStr<char> FormatDouble2Str(int type, double value, unsigned mask);
double FormatMinimum(int type, unsigned mask);
double FormatMaximum(int type, unsigned mask);
double FormatStep(int type, unsigned mask);

// ---- typed values -----------------------------------------------------------------
// Text a user typed, read as FormatStr2Int reads it (hexadecimal for type 0
// and for a text holding "x" or "X", else by the data type), but only when
// the whole text, blanks around it aside, is such a number, and only into a
// field that can hold it: FormatStr2Int takes what it can and cuts the
// result to the mask, which turns a typing slip into a plausible value.

enum typed_value_status { TYPED_VALUE_OK = 0, TYPED_NOT_A_NUMBER, TYPED_OUT_OF_RANGE };

struct typed_value_t {
    int status;    // typed_value_status
    int type;      // the type the text was read in: 0 for hexadecimal text
    double number; // the number read; none when not a number
    unsigned raw;  // the raw value; only when the status is TYPED_VALUE_OK
};

typed_value_t FormatStr2Value(int type, const char *text, unsigned mask);
// A number read as FormatStr2Value reads its text: NaN is no number, and a
// number the type and mask cannot hold (an infinity among them) is out of
// range.
typed_value_t FormatDouble2Value(int type, double number, unsigned mask);
// The numbers a field of the type holds: the type's range, and for the
// float types the largest magnitude they keep.
void FormatValueRange(int type, unsigned mask, double *lo, double *hi);
// A decimal real number (as strtod reads it, hexadecimal forms excepted),
// blanks around it allowed. One too large for a double reads as an
// infinity; NaN is not a number.
bool RealStr2Double(const char *text, double *value);
// The same for a field that holds lo..hi: TYPED_NOT_A_NUMBER for text
// RealStr2Double does not read, TYPED_OUT_OF_RANGE for a number (an infinity
// among them) outside lo..hi; the type is MI_FLOAT and the raw value none.
typed_value_t RealStr2Value(const char *text, double lo, double hi);
