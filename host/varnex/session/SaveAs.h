#pragma once
// The host's save-as machinery: the file types the extensions register, each a class object that
// describes its type and writes a document's data into a file of it. `varnex analyse` and the
// desktop's File > Export write through them alike: into a file in memory first, whose bytes then
// go to the user's file through an OutputFile.
#include <string>
#include <vector>

#include "com/Ref.h"
#include "hostframework/interfaces/DataPadHostInterfaces.h"

namespace varnex {

class OutputFile;

// A file type an extension registered: its writer and what the type's descriptor says of it.
struct SaveAsType {
    vx::com::Ref<IFileSaveAsClass2> writer;
    std::wstring name; // the type's name, as the user reads it
    std::wstring extension; // of its files, without the dot
    DWORD order = 0;
};

// The registered class objects that write files (IFileSaveAsClass2) and describe their type
// (IDocFileDescr), by their order, then as they were registered.
std::vector<SaveAsType> SaveAsTypes(const std::vector<IUnknown*>& classObjects);

// Writes the data of `document` (the host document of the recording) through `writer` into
// `file`, which is not committed. A writer that cannot write says why in a message box; that text,
// naming the file the user gave, is the OutputError thrown then, and what the writer logged is
// dropped with it. S_OK, or S_FALSE when the document had nothing to write (the file is empty).
HRESULT SaveThrough(IFileSaveAsClass2& writer, IUnknown* document, OutputFile& file);

} // namespace varnex
