#!/usr/bin/env python3
"""Turns colorpipe/states.tsv into the colour pipeline's state tables.

Usage: gen_states.py STATES.TSV OUT_HEADER OUT_SOURCE

The header holds the TState enumeration and the table declarations, the
source the name table (first names in id order, then the further names, then
the obsolete names), the per-id descriptions with defaults and ranges, and
the accessor of the sensor-control record fields that states live in.
"""
import re
import sys

STATE_COUNT = 443
NAME_ROWS = 605
OBSOLETE = 430

KINDS = {
    "none": "SK_NONE", "user": "SK_USER", "int": "SK_INT", "flag": "SK_FLAG",
    "rec": "SK_REC", "recflag": "SK_RECFLAG", "mode": "SK_MODE",
    "hand": "SK_HAND", "obj": "SK_OBJ", "tdbl": "SK_TDBL",
    "tfloat": "SK_TFLOAT", "text": "SK_TEXT", "string": "SK_STRING",
}
CLAMPS = {"reported": "SC_REPORTED", "stored": "SC_STORED", "zero": "SC_ZERO"}
FLAGS = {"silent": "SF_SILENT", "ro": "SF_RO", "wo": "SF_WO", "fx": "SF_EFFECT"}


def fail(line_no, text):
    sys.exit(f"states.tsv:{line_no}: {text}")


def enumerator(name):
    return re.sub(r"[^A-Z0-9]+", "_", name.upper()).strip("_")


def read_rows(path):
    rows = {}
    order = []
    with open(path, encoding="ascii") as f:
        for line_no, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) != 7:
                fail(line_no, f"{len(cols)} columns, 7 expected")
            sid, enum, names, kind, default, rng, flags = cols
            sid = int(sid)
            names = names.split("|")
            if kind == "more":
                if sid not in rows:
                    fail(line_no, "further names before their id")
                rows[sid]["names"] += names
                continue
            if sid in rows:
                fail(line_no, f"id {sid} twice")
            if order and sid <= order[-1]:
                fail(line_no, "ids out of order")
            base, _, where = kind.partition(":")
            if base not in KINDS:
                fail(line_no, f"unknown kind {kind}")
            rows[sid] = {
                "line": line_no, "enum": enum if enum != "-" else enumerator(names[0]),
                "names": names, "kind": base, "where": where, "default": default,
                "range": rng, "flags": [] if flags == "-" else flags.split(","),
            }
            order.append(sid)
    return rows, order


def name_table(rows, order):
    first = [(sid, rows[sid]["names"][0]) for sid in order if sid != OBSOLETE]
    more = [(sid, n) for sid in order if sid != OBSOLETE for n in rows[sid]["names"][1:]]
    table = first + more + [(OBSOLETE, n) for n in rows[OBSOLETE]["names"]]
    if len(table) != NAME_ROWS:
        sys.exit(f"states.tsv: {len(table)} names, {NAME_ROWS} expected")
    return table


def info_row(sid, row):
    kind = KINDS[row["kind"]]
    mode = row["where"] if row["kind"] == "mode" else "0"
    lo = hi = 0
    clamp = "SC_NONE"
    if row["range"] != "-":
        m = re.fullmatch(r"(-?\d+)\.\.(-?\d+) (\w+)", row["range"])
        if not m or m.group(3) not in CLAMPS:
            fail(row["line"], f"bad range {row['range']}")
        lo, hi, clamp = int(m.group(1)), int(m.group(2)), CLAMPS[m.group(3)]
    for flag in row["flags"]:
        if flag not in FLAGS:
            fail(row["line"], f"unknown flag {flag}")
    flags = " | ".join(FLAGS[f] for f in row["flags"]) or "0"
    default = row["default"]
    number = re.fullmatch(r"-?\d+(\.\d+)?", default) is not None
    has_int = number and "." not in default and row["kind"] not in ("tdbl", "tfloat")
    idef = int(default) if has_int else 0
    ddef = default if number else "0"
    tdef = f'"{default}"' if row["kind"] in ("text", "string") and default not in ("-", "R") else "nullptr"
    return (f"    {{{kind}, {clamp}, {flags}, {mode}, {lo}, {hi}, {idef}, "
            f"{'true' if has_int else 'false'}, {ddef}, {tdef}}}, // {sid}")


def record_cases(rows, order):
    cases = []
    for sid in order:
        row = rows[sid]
        if row["kind"] in ("rec", "recflag"):
            cases.append(f"    case {sid}:\n        return &record->{row['where']};")
    return "\n".join(cases)


def header(rows, order):
    seen = {}
    lines = []
    for sid in order:
        enum = rows[sid]["enum"]
        if enum in seen:
            fail(rows[sid]["line"], f"enumerator {enum} also names id {seen[enum]}")
        seen[enum] = sid
        lines.append(f"    {enum} = {sid},")
    return f"""// Generated from colorpipe/states.tsv; edit that file instead.
#pragma once

#include "devicelib/mi_shared.h"

#include <cstdint>

struct _mi_sensorControl_t;

// Processing states of the colour pipeline by number. The type holds any
// int: ids outside the table pass through the store and reach the callback.
enum TState : int {{
{chr(10).join(lines)}
}};

enum {{ STATE_COUNT = {STATE_COUNT}, STATE_NAME_COUNT = {NAME_ROWS} }};

struct TStateName {{
    int32_t id;
    const char *name;
}};

// Every name of every state; look-ups take the first row that matches.
extern const TStateName State[STATE_NAME_COUNT];

enum TStateKind : unsigned char {{
    SK_NONE, SK_USER, SK_INT, SK_FLAG, SK_REC, SK_RECFLAG, SK_MODE, SK_HAND, SK_OBJ,
    SK_TDBL, SK_TFLOAT, SK_TEXT, SK_STRING,
}};
enum TStateClamp : unsigned char {{ SC_NONE, SC_REPORTED, SC_STORED, SC_ZERO }};
enum {{ SF_SILENT = 1, SF_RO = 2, SF_WO = 4, SF_EFFECT = 8 }};

struct TStateInfo {{
    TStateKind kind;
    TStateClamp clamp;
    unsigned char flags;
    int mode; // camera mode of SK_MODE states
    int lo, hi;
    int def;
    bool hasDefault;
    double ddef;      // SK_TDBL, SK_TFLOAT
    const char *tdef; // SK_TEXT, SK_STRING, or null
}};

extern const TStateInfo g_StateInfo[STATE_COUNT];

inline bool IsTableState(int state)
{{
    return state >= 0 && state < STATE_COUNT;
}}

inline bool IsTextStateKind(TStateKind kind)
{{
    return kind == SK_TDBL || kind == SK_TFLOAT || kind == SK_TEXT || kind == SK_STRING;
}}

// The record field a state lives in, or null for other states and no record.
mi_shared_t<int32_t> *StateRecordField(_mi_sensorControl_t *record, int state);
"""


def source(rows, order, table, header_name):
    names = ",\n".join(f'    {{{sid}, "{name}"}}' for sid, name in table)
    empty = {"kind": "none", "where": "", "range": "-", "flags": [], "default": "-"}
    infos = "\n".join(info_row(sid, rows.get(sid, empty)) for sid in range(STATE_COUNT))
    return f"""// Generated from colorpipe/states.tsv; edit that file instead.
#include "{header_name}"

#include "devicelib/mi_modes.h"
#include "sensorlib/mi_sensorcontrol.h"

const TStateName State[STATE_NAME_COUNT] = {{
{names},
}};

const TStateInfo g_StateInfo[STATE_COUNT] = {{
{infos}
}};

mi_shared_t<int32_t> *StateRecordField(_mi_sensorControl_t *record, int state)
{{
    if (!record)
        return nullptr;
    switch (state) {{
{record_cases(rows, order)}
    default:
        return nullptr;
    }}
}}
"""


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    rows, order = read_rows(sys.argv[1])
    table = name_table(rows, order)
    with open(sys.argv[2], "w", encoding="ascii") as f:
        f.write(header(rows, order))
    with open(sys.argv[3], "w", encoding="ascii") as f:
        f.write(source(rows, order, table, "colorpipe/colorpipe_states.h"))


main()
