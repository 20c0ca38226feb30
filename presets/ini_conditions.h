// Parsing shared by the commands that test a register or bitfield by name
// (POLL_FIELD, IF_FIELD, ERROR_IF): the register, the optional bitfield and
// the condition, which may follow either name directly or after a comma.
#pragma once

#include "ini_text.h"

struct FieldCondition {
    ini_text::Str reg, bitfield, condition;
    size_t rest = std::string::npos; // where the text after the condition's comma starts
    bool regEndedAtComma = false;
};

FieldCondition parse_field_condition(const ini_text::Str &value);

// The LOAD and ELSELOAD keys among the items from `at` on.
struct BranchKeys {
    ini_text::Str load, elseLoad;
    bool hasLoad = false;
};
BranchKeys parse_branch_keys(const ini_text::Str &text, size_t at);

// The condition text ("!=0", ">= 3") compared with the value read.
bool condition_holds(unsigned value, const ini_text::Str &condition);
// Takes the page field when the line carries one (four commas before its
// LOAD or DELAY); `at` moves past it.
bool page_prefix(const ini_text::Str &value, size_t &at, ini_text::Str &page);

// address, mask, condition and the DELAY and TIMEOUT options of a poll by
// address, from `at` on.
struct PollFields {
    ini_text::Str address, mask, condition, delay, timeout;
    bool options = false;
    bool complete() const;
    bool valid() const;
};
PollFields poll_fields(const ini_text::Str &value, size_t at);
