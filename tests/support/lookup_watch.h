// The register and bitfield names asked of the device library's lookups
// (found or not), as a test program sees them: a program that asks for it
// (vistrel_wrap_lookups in its CMakeLists.txt) wraps the four lookups and,
// while watching is on, keeps each name asked, once, in the order first
// asked. What a computation asks is what it reads or would read, whether or
// not the description has it.
#pragma once

#include <string>
#include <utility>
#include <vector>

// {register, bitfield}; the bitfield is empty for a register asked alone.
using AskedName = std::pair<std::string, std::string>;

void watchLookups(bool on);
// What was asked while watching; cleared when watching starts.
std::vector<AskedName> askedNames();
