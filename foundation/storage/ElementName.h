#pragma once
// Element names: UTF-16 in the file, at most 31 units, compared case-blind by masking each unit
// with 0xFFDF: letters compare without case, and so do any two units that differ only in bit 5
// ("[" and "{" name the same element). Files written by other tools compare their names the same
// way, so the rule is part of the format, the same in every locale.
#include <string>

#include "com/Storage.h"

namespace KEL {

// One UTF-16 unit as names compare it: bit 5 cleared.
char16_t FoldNameUnit(char16_t unit);
bool NamesEqual(const std::u16string& a, const std::u16string& b);

// Checks a name handed to an interface method and converts it to UTF-16: STG_E_INVALIDPOINTER
// for null; STG_E_INVALIDNAME for an empty name, one of more than 31 UTF-16 units, or one holding
// a value that is no Unicode code point.
HRESULT NameFromCaller(const OLECHAR* name, std::u16string& out);
// The name as wide text for callers (unpaired surrogates are kept as they are).
std::wstring NameToWide(const std::u16string& name);

} // namespace KEL
