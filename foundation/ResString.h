#pragma once
// Resource strings: one loader fetches a text from a module's string table in the user-interface
// language, and on request replaces the product tokens by the product names. Texts hold symbol
// tokens for characters that are awkward in a string table; they are always replaced.
#include <vector>

#include "foundation/String.h"
#include "res/Resource.h"

namespace KEL {

// The user-interface language the host reports: the framework glue of each module adds its lookup
// (it asks the host's application services) as the module is loaded and removes it as the module
// is unloaded; the latest one still added answers (ModuleHooks). 0 without a lookup, or when the
// host's services are not there.
using UiLanguageLookup = LANGID (*)();
void AddUiLanguageLookup(UiLanguageLookup lookup);
void RemoveUiLanguageLookup(UiLanguageLookup lookup);
LANGID UiLanguage();

// Loads string `id` of `module` (null: the host executable) into `out`; never fails. Id 0, a
// missing block or entry, and an empty entry give the empty text. The user-interface language
// (UiLanguage) is tried first when it is not 0, then the language-neutral lookup.
void LoadResString(String& out, HMODULE module, UINT id, bool branding);
String GetResString(HMODULE module, UINT id, bool branding);

struct BrandingRow {
    String token;
    String replacement;
};

// The product tokens in replacement order ("VARNFORWINDOWS" before "VARN", so the longer token
// wins), with the product names. Fixed: no branding file is read. Built once, on first use.
const std::vector<BrandingRow>& BrandingTable();

// Replaces every occurrence of each row's token, in row order, continuing behind each inserted
// replacement so a replacement holding its own token is not expanded again.
void ReplaceTokens(String& text, const std::vector<BrandingRow>& rows);

} // namespace KEL
