// The rows, grouped by the interface's role. Ids are written in full; the names stand for the
// interfaces that have none.
#include "ContractTable.h"

#include <algorithm>
#include <cstdio>

namespace vx::contract {

namespace {

constexpr Side H = Side::Host, E = Side::Extension, B = Side::Both;

// The framework's services.
constexpr const char* kAppServices = "{70380571-34EA-11D3-8099-005004AD3C53}";
constexpr const char* kSubjectRegistry = "{2B389B80-64B6-11D3-80B1-005004AD3C53}";
constexpr const char* kHostClassObject = "{3CAD4551-2F23-11D1-8CE9-00C0D1570D74}";
constexpr const char* kTypeIdRegistry = "{E5140871-1524-11D1-8CCE-00C0D1570D74}";
constexpr const char* kMessageRouter = "{3AEB28D1-CF32-11D1-B2EC-00600894D72A}";
constexpr const char* kMessageCreator = "{3AEB28D2-CF32-11D1-B2EC-00600894D72A}";
constexpr const char* kObjectFactory = "{8CB4ED60-84EB-11D2-8208-00C0DFE13362}";
constexpr const char* kSharedHostObject = "{9D2010C0-F064-11D1-B370-008048E6CE18}";
constexpr const char* kMessageFactory = "{C7482421-F548-4440-909D-C8E9FAFEEA10}";
constexpr const char* kUnitTestRegistry = "{500FCAA6-ED64-454F-A41B-6AA43047823B}";
// Messages and subjects.
constexpr const char* kMessage = "{D0C7F633-2902-11CF-8E78-00C0DF48DF77}";
constexpr const char* kSubject = "{F7D6C0D1-331F-11D1-8CEC-00C0D1570D74}";
constexpr const char* kObserver = "{F7D6C0D2-331F-11D1-8CEC-00C0D1570D74}";
constexpr const char* kMessageHandler = "{35D41FE2-B563-11D2-B801-008048C36FE8}";
// A plot's persisted state.
constexpr const char* kMessageRecord = "{69885A4E-B4B2-44A3-9667-BDB6534DEDED}";
// Documents, commands and views.
constexpr const char* kDocumentCounterpartFactory = "{D6F52E82-B34D-11D3-80C7-005004AD3C53}";
constexpr const char* kClassCounterpartFactory = "{7B542012-6854-11D1-B2A7-00600894D72A}";
constexpr const char* kHostClassFactory = "{812082B6-B7F0-11D3-80C8-005004AD3C53}";
constexpr const char* kCommandFactory = "{812082B1-B7F0-11D3-80C8-005004AD3C53}";
constexpr const char* kCommandId = "{5F2C4030-33A3-49D6-AC57-2548895C5F7F}";
constexpr const char* kCommandAttribute = "{2F2D19E9-687A-4664-BAC6-92610BD87F45}";
constexpr const char* kDocViewClass = "{216EA591-42AF-11D2-B79C-008048C36FE8}";
constexpr const char* kViewCounterpartFactory = "{5FCB46F0-0B1D-11D2-B325-008048C36FE8}";
constexpr const char* kViewClassLink = "{165E5211-D987-11D1-B2F2-00600894D72A}";
constexpr const char* kClientWindow = "{168D30B1-30B5-11D1-8CEB-00C0D1570D74}";
constexpr const char* kDocViewPlace = "{51EA15C1-D849-4601-9D9D-3783ABE89035}";
constexpr const char* kEnumInterface = "{0AE13F60-6A62-11D3-80B3-005004AD3C53}";
constexpr const char* kCafClassObject = "{2EC7CEA3-1D34-11D2-B333-008048C36FE8}";
// Channels and their calculations.
constexpr const char* kChannelNames = "{920CDDCC-3748-4EC1-83F8-59EFEE7ED007}";
constexpr const char* kChannelCollection = "{C2406F50-F163-11D2-8098-00A0C9E26433}";
constexpr const char* kChannelCalculation = "{CA800C31-F889-11D3-80EE-00A0C9E26433}";
constexpr const char* kCalculationClass = "{CA800C32-F889-11D3-80EE-00A0C9E26433}";
constexpr const char* kFormulaText = "{D78C7904-2F6F-4087-8543-8691558E2E22}";
constexpr const char* kHostDocumentLink = "{CD8A64F4-48D2-11D1-8D03-00C0D1570D74}";
constexpr const char* kViewRange = "{E99E1950-6188-11D3-80B1-005004AD3C53}";
constexpr const char* kChannelCalc = "{8FC37F01-9357-11D4-8112-00A0C9E26433}";
constexpr const char* kRecordingDocument = "{2BC6F321-B62F-11D2-8227-00C0DFE13362}";
constexpr const char* kAnalysisManager = "{4790D321-302C-4D78-89FD-D11897CEFEA7}";
// Enumerators and online data.
constexpr const char* kEnumCreator = "{48436189-60B9-47D1-A159-6BF8B43E294F}";
constexpr const char* kOnlineRegistry = "{91BC9AF0-D20B-11D3-80E8-00A0C9E26433}";
constexpr const char* kSourceData = "{0E338061-A23A-474C-8081-463357BE86C9}";
constexpr const char* kOnlineDataSink = "{C4AEA2A0-0F3D-11D4-80F2-00A0C9E26433}";
constexpr const char* kCalcEnum = "{532954A4-1807-428B-8A2B-8BB7282E74A6}";
constexpr const char* kEnumEventEx = "{FCC78051-74C0-4E33-BDCA-8BDC0A6FCA9A}";
// The data pad.
constexpr const char* kDataPadFunction = "{4021A443-7899-11D4-8110-00A0C9E26433}";
constexpr const char* kKelDataFunction = "{4F494211-007B-43D4-8E02-384898BAC8EC}";
constexpr const char* kDataPadFunctionClass2 = "{B5FACEB6-192E-4804-9F80-72ED8E4E6C96}";
constexpr const char* kRecordData = "{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}";
// Comments and the drawing of events.
constexpr const char* kComment = "{2CA4E021-3F50-11D1-9980-00C0DF492697}";
constexpr const char* kKelComment = "{C58850BE-1FB1-4E11-B39E-8B1B3A36C58B}";
// The source of the host's comments that the event walk reads: the contract gives its slot and
// arguments without an id; the id is ours.
constexpr const char* kCommentSource = "{7C1D3A40-5E2B-4F8C-9A61-0B4E2D7F3C95}";
// The popup a comment opens: the contract names its interface without an id; the id is ours.
constexpr const char* kCommentPopup = "{3F6A1C20-8B4D-4E57-A2C9-5D18E7B04A63}";
constexpr const char* kEventDrawPolicy = "{2DE99796-4D8F-4666-97C0-4F6F7203229E}";
constexpr const char* kChannelDrawSettings = "{B43836B3-BDA6-4F14-8DB2-754731A027BE}";
constexpr const char* kScaleFactory = "{EBAD47D2-A398-11D3-80C0-005004AD3C53}";
constexpr const char* kRecordingSink = "{53E49453-8EE6-11D2-8211-00C0DFE13362}";
// The trace preview of a channel in a dialog. The contract gives the host object's slots, the
// device list's busy flag and the host data source's display settings without ids: the ids of
// the host object, the device list and the channel's settings are ours, as is the service that
// hands out the host object.
constexpr const char* kChannelSettingsService = "{0CE37F3A-2CFE-4A62-8400-90D30AA3B6AB}";
constexpr const char* kPreviewHostObject = "{233AAE46-3878-4916-9773-1B2C3AAF1FA4}";
constexpr const char* kSamplingDevices = "{E49CB4FC-9F6D-4CC3-A2F3-3F66300ED8A6}";
constexpr const char* kChannelDisplaySettings = "{46993EE7-9BB8-42E0-BAD0-55CFB4BEC235}";
constexpr const char* kColourService = "{4EBE8A1C-A218-4A6C-A970-12116A1A59BC}";
constexpr const char* kViewDocuments = "{61E90691-D087-4454-A234-A132834C7D1C}";
constexpr const char* kDataSource = "{53E49452-8EE6-11D2-8211-00C0DFE13362}";
// Text: a string's representation, which both sides make and hand each other.
constexpr const char* kString = "{3904AA0E-3E8D-11D1-997F-00C0DF492697}";
constexpr const char* kChannelValues = "{5E7A1C92-3D48-4F0B-A6E5-9B2C4D7F1A83}";
constexpr const char* kEnumFloat = "{4236EDC0-23A0-11D3-80CA-00A0C9E26433}";
// Persisted objects and a document's data children.
constexpr const char* kPersistObject = "{5E0C7B1A-6C2D-4F0E-9B7A-3D51C2A0E6F1}";
constexpr const char* kDataChild = "{D14754F8-65A9-4EF3-9D7B-1C7070A4FBE8}";

const std::vector<Row> kRows = {
    // The framework's services, fetched once and called by slot.
    // The host document's data access of a source and its position to time: an own interface, as
    // the data pad's functions are described reaching them without an id or a slot.
    { "{5B1E7C02-3D84-4A6F-9E1B-0C27D5A8F341}", 3, "data access of a source", "(source descriptor, out record data)", H,
        1, "{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}" },
    { "{5B1E7C02-3D84-4A6F-9E1B-0C27D5A8F341}", 4, "position to time", "(object, source descriptor, position, ...)",
        H },
    { kAppServices, 11, "main window", "(out window handle)", H },
    { kAppServices, 21, "show help", "(topic, help file)", H },
    { kAppServices, 34, "value store", "(out value store)", H, 0, "value store" },
    { kAppServices, 35, "message box", "(0, text, caption, style, a5, out result, 0, 0, a9)", H },
    { kAppServices, 51, "build label state", "(0, out flag, out value)", H },
    { kAppServices, 57, "show build label", "(0, label)", H },
    // The user-interface language the resource strings and the dialogs are loaded in: the contract
    // names the application services' language without a slot; the slot is chosen here.
    { kAppServices, 58, "user-interface language", "(out u16 language)", H },
    { "value store", 16, "read flag", "(name, default, out flag)", H },
    { kSubjectRegistry, 3, "attach", "(subject, observer)", H },
    { kSubjectRegistry, 4, "detach", "(subject, observer)", H },
    { kSubjectRegistry, 5, "notify", "(subject, event id, value)", H },
    { kSubjectRegistry, 8, "attach for one event", "(subject, observer, event id, flags)", H },
    { kSubjectRegistry, 9, "forget a subject", "(subject)", H },
    { kSubjectRegistry, 10, "forget an observer", "(observer)", H },
    { kHostClassObject, 3, "create with outer object", "(outer object, class key, iid, out object)", H, 3, "iid" },
    { kHostClassObject, 5, "create object", "(class key, iid, out object)", H, 2, "iid" },
    { kHostClassObject, 6, "register class object", "(class object)", H },
    { kTypeIdRegistry, 3, "type index of a GUID", "(GUID, out u16 type index)", H },
    { kTypeIdRegistry, 4, "GUID of a type index", "(u16 type index, out GUID)", H },
    { kMessageRouter, 3, "route", "(message, source)", H },
    { kMessageCreator, 9, "create message", "(type index, message id with flags, 0, 0, payload, out message)", H, 5,
        kMessage },
    // The channel setting is the host's object, handed back to the host's recording sink.
    { kObjectFactory, 3, "create channel setting", "(0, range record, unit text, 0, 0, out setting)", H, 5,
        "channel setting" },
    // The id names the service whose receiver is asked for (the settings registrar's); the
    // receiver is handed out as an object, asked for its message handler.
    { kSharedHostObject, 13, "receiver of a message", "(message id, plot id, iid, out object)", H, 3, "IUnknown" },
    { kMessageFactory, 3, "register message class", "(0, message class object)", H },
    { kUnitTestRegistry, 3, "add test", "(test)", H },

    // Messages, handlers and subjects: the host's message objects and the extension's own
    // (a comment's show message) share the table.
    // A message is a persisted object whose loading and saving are refused; its class id is the
    // message id.
    { kMessage, 3, "load", "(stream)", B },
    { kMessage, 4, "save", "(stream)", B },
    { kMessage, 5, "class id", "(out u32)", B },
    { kMessage, 6, "get id", "(out u32)", B },
    { kMessage, 7, "get flags", "(out u32)", B },
    { kMessage, 8, "clone", "(out message)", B, 0, kMessage },
    { kMessage, 9, "get data object", "(out object)", B },
    { kMessage, 10, "set sender", "(sender or null)", B },
    { kMessage, 11, "is sender", "(sender, out u16 flag)", B },
    // The comment's show message: "12 deleting destructor (frees the message only)".
    { kMessage, 12, "deleting destructor", "()", B },
    { kSubject, 3, "notify", "(event id, value)", B },
    { kSubject, 4, "attach", "(observer)", B },
    { kSubject, 5, "detach", "(observer)", B },
    { kSubject, 6, "attach for event", "(observer, event id, flags)", B },
    { kObserver, 3, "attach", "(subject)", B },
    { kObserver, 4, "notify", "(subject, event id, a, b)", B },
    { kMessageHandler, 3, "handle message", "(message)", B },
    { kMessageHandler, 4, "add handler", "(handler)", B },
    { kMessageHandler, 5, "remove handler", "(handler)", B },
    { kMessageHandler, 6, "set parent", "(parent or null)", B },
    { kMessageHandler, 7, "get source", "(out source)", B, 0, kMessageHandler },
    { kMessageHandler, 8, "accepts", "(message)", B },
    // A plot's persisted state: the settings object of the view's host object, which answers the
    // settings registrar, the registrar's stored messages (handed out one at a time) and the
    // record a message carries (read through its data object; the reader's id is ours).
    { "{864B2DE1-3F7F-11D1-9981-00C0DF492697}", 21, "settings object", "(out object)", H, 0, "IUnknown" },
    { "{8C9C3423-CD9C-11D1-B2EA-00600894D72A}", 25, "stored messages", "(type index, out enumerator)", H, 1,
        "stored messages" },
    // The same interface as the recording's host document: a channel's title (setting 0x40000000
    // with 0xC0000000), the end of the data (0x80000000) and a count (the channels, or the record
    // the analysis starts in, by the first argument).
    { "{8C9C3423-CD9C-11D1-B2EA-00600894D72A}", 3, "setting", "(0x40000000, channel, 0xC0000000, out setting)", H },
    { "{8C9C3423-CD9C-11D1-B2EA-00600894D72A}", 10, "data position", "(0x80000000, out end position)", H },
    { "{8C9C3423-CD9C-11D1-B2EA-00600894D72A}", 12, "count", "(which, out count)", H },
    // The beat marks' walk over a selection asks the host document, record by record, "(its slot
    // 31) for the events of the channel with (0x80000004 when the low byte of the reference's kind
    // word is 4, else 0xC0000000; the channel number; 0x40000000; the position {F, r}; T; 0; out
    // object)".
    { "{8C9C3423-CD9C-11D1-B2EA-00600894D72A}", 31, "events",
        "(0x80000004 or 0xC0000000, channel number, 0x40000000, position, end offset, 0, out object)", H, 6,
        "IUnknown" },
    // Whether the analysis range still stands: the host document is asked "whether the region from
    // start to end exists (its slot 57) and whether the source channel holds data from the start
    // record to the end record (its slot 60, with the channel kind, start record, end record and
    // channel)".
    { "{8C9C3423-CD9C-11D1-B2EA-00600894D72A}", 57, "region exists", "(start, end)", H },
    { "{8C9C3423-CD9C-11D1-B2EA-00600894D72A}", 60, "channel has data",
        "(channel kind, start record, end record, channel)", H },
    // The online-mode command is "enabled when the recording-document interface's query in its slot
    // 50 gives a positive value".
    // A record's information as the online sink reads it: the engine's host recording is asked
    // "for the record's 48-byte information ... (its slot 40)".
    { "{8C9C3423-CD9C-11D1-B2EA-00600894D72A}", 40, "record information", "(record, out 48-byte information)", H },
    { "{864B2DE1-3F7F-11D1-9981-00C0DF492697}", 50, "can sample", "()", H },
    // The document window's name: the document-view interface "is asked ... and its first own
    // operation returns a BSTR".
    { "{6786FCE0-0F95-11D1-8CC5-00C0D1570D74}", 3, "window name", "(out BSTR)", H },
    { "stored messages", 3, "next", "(count, out items, out fetched)", H },
    { kMessageRecord, 3, "record", "(out bytes, out size)", H },

    // The document class and the document; the host's counterparts and command objects.
    // A command handler's "3 command(id) ...; 4 enable(id, enabler) ...; 5 notify(id, code, a, b)".
    { "{812082B5-B7F0-11D3-80C8-005004AD3C53}", 3, "on command", "(id)", H },
    { "{812082B5-B7F0-11D3-80C8-005004AD3C53}", 4, "on command enable", "(id, enabler)", H },
    { "{812082B5-B7F0-11D3-80C8-005004AD3C53}", 5, "on command notify", "(id, code, a, b)", H },
    // The data children: "slot 3 gives the object's data-child id ..., slot 4 clones the object ...
    // Slots 5 to 7 do nothing and return S_OK; slot 8 is the deleting destructor".
    { kDataChild, 3, "child data id", "(out u32)", H },
    { kDataChild, 4, "clone", "(out copy)", H, 0, kDataChild },
    { kDataChild, 5, "notify5", "(): S_OK", H },
    { kDataChild, 6, "notify6", "(): S_OK", H },
    { kDataChild, 7, "notify7", "(): S_OK", H },
    { kDataChild, 8, "deleting destructor", "()", H },
    { "ICustomDocClass", 3, "class id", "(out u32)", E },
    { "ICustomDocClass", 4, "class GUID", "(out GUID pointer)", E },
    { "ICustomDocClass", 5, "display name", "(out text)", E },
    { "ICustomDocClass", 6, "is class", "(GUID pointer)", E },
    { "ICustomDocClass", 7, "name", "(out text)", E },
    { "ICustomDocClass", 8, "options", "(out u32)", E },
    { "ICustomDocClass", 9, "create document", "(unused, parent host document, flags, out document)", E, 3,
        "ICustomDocument2" },
    { "ICustomDocClass", 10, "can create", "(host document)", E },
    { "ICustomDocClass", 11, "insert commands", "(argument)", E },
    { "ICustomDocClass", 12, "initialise", "()", E },
    { "ICustomDocClass", 13, "value", "(out value)", E },
    { "ICustomDocClass", 14, "register commands", "(command handler, owner of the host object)", E },
    { "ICustomDocument2", 3, "name", "(out text)", E },
    { "ICustomDocument2", 5, "close", "()", E },
    { "ICustomDocument2", 7, "flags", "(out u32)", E },
    { "ICustomDocument2", 9, "object", "(a, b, out object)", E },
    { "ICustomDocument2", 10, "set title", "(a, title)", E },
    { "ICustomDocument2", 11, "title", "(out text)", E },
    { kDocumentCounterpartFactory, 7, "make document counterpart",
        "(class object, host document, document, flag, out counterpart)", H, 4, "IUnknown" },
    { kClassCounterpartFactory, 7, "make class counterpart", "(out counterpart, class object, creation argument)", H, 0,
        "IUnknown" },
    { kHostClassFactory, 7, "create host object for class", "(class GUID, handler, owner, out object)", H, 3,
        "command registration" },
    { "command registration", 3, "add item", "(command)", H },
    { kCommandFactory, 7, "create group or separator", "(14 arguments, out command last)", H, 13, "ICAFCommand" },
    { kCommandFactory, 8, "create command",
        "(kind, instance, u32, caption, u32, text, text, u32, 0, 0, out command, 1)", H, 10, "ICAFCommand" },
    { "ICAFCommand", 4, "set id", "(id)", H },
    { "ICAFCommand", 8, "own id", "(out u32)", H },
    { kCommandId, 4, "set id", "(0, id)", H },
    { kCommandAttribute, 3, "set attribute", "(value)", H },

    // View classes, views, and the host's view site, frame and client.
    { kDocViewClass, 3, "class id", "(out u32)", E },
    { kDocViewClass, 4, "category", "(out GUID pointer)", E },
    { kDocViewClass, 5, "title", "(out text)", E },
    { kDocViewClass, 6, "is category", "(GUID pointer)", E },
    { kDocViewClass, 7, "name", "(out text)", E },
    { kDocViewClass, 8, "module instance", "(out handle)", E },
    { kDocViewClass, 9, "value", "(out u32)", E },
    { kDocViewClass, 10, "initialise", "()", E },
    { kDocViewClass, 11, "create view", "(unused, view site, out view)", E, 2, "IDocView2" },
    { kDocViewClass, 12, "required interfaces", "(out enumerator)", E, 0, kEnumInterface },
    { kDocViewClass, 13, "add view reference", "(view)", E },
    { kDocViewClass, 14, "release view reference", "(view)", E },
    { kDocViewClass, 15, "view count", "(unused, out u32)", E },
    { kDocViewClass, 16, "insert commands", "(command handler)", E },
    { kViewCounterpartFactory, 7, "make view class counterpart", "(class object, iid, out counterpart)", H, 2,
        "IUnknown" },
    { kViewClassLink, 3, "view opened", "(view)", H },
    { kViewClassLink, 5, "sixth operation", "()", H },
    { "IDocView2", 3, "title", "(out text)", E },
    { "IDocView2", 4, "can close", "(out u16 flag)", E },
    { "IDocView2", 5, "close", "()", E },
    { "IDocView2", 6, "set number A", "(u32)", E },
    { "IDocView2", 7, "number A", "(out u32)", E },
    { "IDocView2", 8, "view id", "(out u32, out u32)", E },
    { "IDocView2", 9, "attach to site", "()", E },
    { "IDocView2", 10, "class object", "(out class object)", E },
    { "IDocView2", 11, "view site", "(out view site)", E },
    { "IDocView2", 13, "number B", "(out u32)", E },
    { "IDocView2", 14, "set number B", "(u32)", E },
    // The view object's value for bits 48 to 63 of a view's packed document position.
    { kDocViewPlace, 13, "place high", "(out u16)", E },
    { kClientWindow, 3, "attach", "(host client, out window handle)", E },
    { kClientWindow, 4, "detach", "()", E },
    { kClientWindow, 5, "activate", "()", E },
    { kClientWindow, 6, "client", "(out host client)", E },
    { kClientWindow, 7, "deleting destructor", "()", E },
    { kClientWindow, 8, "create view window", "(parent window, module)", E },
    { kClientWindow, 9, "view window created", "(window)", E },
    { kEnumInterface, 3, "next", "(count, out items, out fetched)", E },
    { kEnumInterface, 4, "skip", "(count)", E },
    { kEnumInterface, 5, "reset", "()", E },
    { kEnumInterface, 6, "clone", "(out enumerator)", E, 0, kEnumInterface },
    { "view site", 13, "query close", "(view, value, view)", H },
    { "view site", 5, "frame holder", "(out object)", H, 0, "frame holder" },
    { "view site", 15, "closed", "(view)", H },
    { "view site", 21, "initialised", "(view, site)", H },
    { "view site", 7, "site object", "(out object)", H },
    { "frame holder", 20, "frame", "(out frame)", H, 0, "view frame" },
    { "view frame", 6, "can print", "(out flag)", H },
    { "view frame", 7, "view message", "(message)", H },
    { "host client", 4, "parent window", "(out window handle)", H },
    { "host client", 5, "let go", "()", H },

    // The text of messages: the host's writer and builders.
    { "message text writer", 3, "write text", "(text, flags)", H },
    { "message text writer", 20, "statement builder", "(out builder)", H, 0, "statement builder" },
    { "message text writer", 21, "declaration builder", "(out builder)", H, 0, "declaration builder" },
    { "message text writer", 22, "value builder", "(out builder)", H, 0, "value builder" },
    { "message text writer", 23, "current object text", "(out text)", H },
    { "statement builder", 4, "start", "(object text, class name)", H },
    { "statement builder", 5, "add parameter", "(parameter text, value list, type code)", H },
    { "statement builder", 6, "text", "(out text)", H },
    { "declaration builder", 3, "name", "(name)", H },
    { "declaration builder", 4, "field", "(field)", H },
    { "declaration builder", 5, "text", "(out text)", H },
    { "value builder", 3, "name", "(name)", H },
    { "value builder", 5, "value", "(value, type code)", H },
    { "value builder", 6, "text", "(out text)", H },
    { "line sink", 5, "line", "(text)", H },

    // Channels, their names and links, their calculations, and a view's range.
    { kChannelNames, 3, "create named channel", "(0, 0, name, out text, out reference)", H },
    { kChannelNames, 4, "remove a name", "(0, name)", H },
    { kChannelNames, 5, "look a name up", "(0, name, out reference)", H },
    { kChannelNames, 6, "name of a reference", "(0, reference, out text)", H },
    { kChannelNames, 7, "add a link item", "(0, key, item)", H },
    { kChannelNames, 8, "read link item", "(0, key, index, out item, out count)", H },
    { kChannelNames, 9, "remove a link item", "(0, key, item)", H },
    { kChannelNames, 10, "set a name's flag", "(0, name, value)", H },
    { kChannelNames, 11, "read a name's flag", "(0, name, out value)", H },
    { kChannelNames, 13, "set group name", "(0, name, text)", H },
    // The host document's notice of a document loaded from a legacy stream.
    { "{F2A1CAB8-A683-410D-8307-9424303CFD13}", 5, "legacy loaded", "(id)", H },
    { kChannelCollection, 10, "channel object", "(reference, out channel object)", H, 1, "channel object" },
    { "channel object", 42, "channel setting", "(code, record, channel, out value)", H },
    { kChannelCalculation, 3, "set settings", "(settings object, record selector)", B },
    { kChannelCalculation, 4, "detach", "()", B },
    { kChannelCalculation, 9, "class id", "(out u32)", B },
    { kCalculationClass, 11, "attach", "(reference, channel collection, out calculation)", B, 2, kChannelCalculation },
    { kFormulaText, 3, "set formula", "(formula text, second text, u16 flag)", H },
    { kHostDocumentLink, 8, "selection", "(out selection)", H, 0, "selection" },
    { kHostDocumentLink, 16, "document", "(out document)", H, 0, "document data" },
    { kHostDocumentLink, 19, "keyed object", "(key, out object)", H, 1, kViewRange },
    // The child document of a class key: the data pad's parameters and the interval export find
    // the analysis document with it; its slot is chosen here.
    { kHostDocumentLink, 21, "child document", "(class key, out child document)", H },
    { kViewRange, 3, "ticks", "(out start tick, out end tick)", H },
    { kViewRange, 5, "scale", "(out double)", H },
    { "selection", 7, "positions", "(out start, out end)", H },
    { "selection", 10, "not empty", "(out u16 flag)", H },
    // Adding a beat marker: "the selection's range interface {39138841-3892-11D2-B795-008048C36FE8}
    // (slot 10) gives an end exactly one sample after its start".
    { "{39138841-3892-11D2-B795-008048C36FE8}", 10, "range", "(out start, out end)", H },
    // Storing settings and data: "the host store of the child site ({CD8A64F0-...}, its slot 7)
    // under index 0 (settings) or 1 (data), with the data holder ... and an empty name".
    { "{CD8A64F0-48D2-11D1-8D03-00C0D1570D74}", 7, "store object", "(index, object, data holder, empty name)", H },
    { "document data", 10, "tick valid", "(tick)", H },
    { "document data", 60, "position to tick", "(position, out tick)", H },
    { "document data", 61, "tick to position", "(tick, out position)", H },
    { "document data", 77, "record count", "(out count)", H },
    { "document data", 78, "record end tick", "(record, out tick)", H },
    { "document data", 79, "time", "(position, out time)", H },

    // A channel's calculation: the extension's, attached by the host and handed back by the channel
    // object. The base's own slots are written as the
    // calculation that fills them has them: slot 8 the base's empty answer and slot 9 the
    // description (the base alone would answer slot 9 empty; the calculation's text takes it).
    { kChannelCalc, 3, "calculate", "(block at a position through the base's channel, out values)", B },
    { kChannelCalc, 4, "setup", "(settings, ...)", B },
    { kChannelCalc, 6, "settings", "(out settings object)", B, 0, "IUnknown" },
    { kChannelCalc, 7, "flags", "(out u32 0x10000000)", B },
    { kChannelCalc, 8, "extra", "(out null object): E_NOTIMPL", B, 0, "IUnknown" },
    { kChannelCalc, 9, "description", "(out text)", B },
    { kChannelCalc, 10, "refresh", "(): S_OK", B },
    // "11 the deleting destructor, which releases the settings, the held source and the host
    // interfaces".
    { kChannelCalc, 11, "deleting destructor", "()", B },
    // The calculation's settings, a persisted object of the binary stream format: "Load (stream),
    // Save (stream), class id (the calculation's class id), deleting destructor". The contract
    // names the interface without an id; the id is ours.
    { kPersistObject, 3, "load", "(binary in stream)", B },
    { kPersistObject, 4, "save", "(binary out stream)", B },
    { kPersistObject, 5, "class id", "(out u32)", B },
    { kPersistObject, 6, "deleting destructor", "()", B },
    // The recording's document as the enumerators and the data children reach it: its data-child
    // container, a source's value query, a source's data object and its source object. Slot 9 is
    // the container, as removing the data children uses it; the document's channel count, said
    // elsewhere to read slot 9 among its counts, reads the counts of slots 10 and 12 only.
    { kRecordingDocument, 9, "data child container", "(out container)", H, 0,
        "{E6B328AE-A0F8-4009-9D89-BAF85C9AC8F2}" },
    // The document's channel count, read of "a host document interface": "the largest of three
    // counts that it reports (its slots 10 and 9, and slot 12 with a first argument 0), each 16
    // when not reported". Slot 9 stays the data-child container above.
    { kRecordingDocument, 10, "shown channel count", "(out count)", H },
    { kRecordingDocument, 12, "calculated channel count", "(0, out count)", H },
    // A beat's comment: "the document ... converts the event position (its slot 44) into a record
    // number and an offset" and is asked "(slot 19 with 0xC0000000 and the record number) for the
    // record object".
    { kRecordingDocument, 19, "record object", "(0xC0000000, record, out record object)", H, 2, "IUnknown" },
    { kRecordingDocument, 44, "record and offset", "(position, out record, out offset)", H },
    // A channel's value range: the document is asked "(its slot 51) for its data object" (the
    // object's id is ours).
    { kRecordingDocument, 51, "channel values", "(out data object)", H, 0, kChannelValues },
    { kRecordingDocument, 20, "sample interval", "(kind, record, channel, in out double)", H },
    { kRecordingDocument, 32, "data object", "(kind | 0x1000, channel, position, 0x7FFFFFFF, 0, out object)", H, 5,
        "IUnknown" },
    { kRecordingDocument, 46, "source object", "(kind, record, channel, out object)", H, 3, "IUnknown" },

    // The host's analysis manager, as a document registers with it, reports its stored settings
    // and range, and confirms a request.
    { kAnalysisManager, 3, "register", "(title, group text, out client id)", H },
    // When sampling has finished, the manager confirms the client and is told "to drop the client
    // (its slot 4, mClientId)".
    { kAnalysisManager, 4, "drop", "(client id)", H },
    { kAnalysisManager, 5, "report stored", "(client id, 0, stream object, 65535 or 0)", H },
    { kAnalysisManager, 8, "confirm", "(client id)", H },
    { kAnalysisManager, 9, "report range", "(client id, value, range start, range end)", H },

    // Enumerators over the host's data, and the online data sink.
    { kEnumCreator, 11, "create enumerator", "(document interface, out enumerator)", H, 1, kCalcEnum },
    { kCalcEnum, 5, "set parameters", "(expression, out flags)", B },
    { kCalcEnum, 8, "start", "(record, count, sources, units, value, mode)", B },
    { kCalcEnum, 9, "seek", "(position)", B },
    { kCalcEnum, 10, "stop", "()", B },
    { kEnumEventEx, 3, "next", "(buffer bytes, end tick, buffer, out count, out next tick)", B },
    { kEnumEventEx, 4, "find", "(backward, start, lower, upper)", B },
    { kEnumEventEx, 5, "position", "(out tick)", B },
    // A walk backwards moves a source back by the records it read and the block before them.
    { kEnumEventEx, 6, "move", "(signed record count)", B },
    { kEnumEventEx, 7, "clone", "(out enumerator)", B, 0, kEnumEventEx },
    { kEnumEventEx, 8, "record size", "(out u32)", B },
    { kEnumEventEx, 9, "event type id", "(out u32)", B },
    // An enumerator's sample-rate ratio: an enumerator over events takes it from its first source.
    { kEnumEventEx, 11, "sample-rate ratio", "(out ratio)", B },
    { kOnlineRegistry, 3, "register sink", "(sink)", H },
    { kOnlineRegistry, 4, "remove sink", "(sink)", H },
    { kSourceData, 3, "data", "(kind, tick, end, 0, out data)", H, 4, "IUnknown" },
    { kSourceData, 14, "time base", "(0, out time base)", H },
    { kOnlineDataSink, 3, "may sampling start", "(out u16 verdict)", E },
    { kOnlineDataSink, 4, "sampling finished", "()", E },
    { kOnlineDataSink, 5, "record start", "(host arguments, u16 follow)", E },
    { kOnlineDataSink, 6, "record end", "()", E },
    { kOnlineDataSink, 7, "sampling end", "()", E },
    { kOnlineDataSink, 8, "new data", "()", E },
    // The enumerator getter's sink: "15 deleting destructor". The document's own sink has no
    // destructor slot.
    { kOnlineDataSink, 15, "deleting destructor", "()", E },

    // The data pad: the functions, their class objects, and the host's data access.
    { kDataPadFunction, 3, "channel setting", "(out object)", E },
    { kDataPadFunction, 4, "name", "(kind, out text)", E },
    { kDataPadFunction, 5, "unit text", "(out text)", E },
    { kDataPadFunction, 6, "evaluate", "(reason, channel, out VARIANT)", E },
    { kDataPadFunction, 7, "copy result", "(out VARIANT)", E },
    { kDataPadFunction, 8, "clear result", "()", E },
    { kDataPadFunction, 9, "release sources", "()", E },
    { kDataPadFunction, 10, "group id", "(out u32)", E },
    { kDataPadFunction, 11, "class id", "(out u32)", E },
    { kDataPadFunction, 12, "class object", "(out class object)", E, 0, kDataPadFunctionClass2 },
    // "13 deleting destructor, 14 CalculateValue ... 15 GetValueText".
    { kDataPadFunction, 13, "deleting destructor", "()", E },
    { kDataPadFunction, 14, "calculate value", "(out VARIANT)", E },
    { kDataPadFunction, 15, "value text", "(out text)", E },
    { kKelDataFunction, 3, "set data access", "(data access)", E },
    { kKelDataFunction, 4, "set channels", "(channel set)", E },
    { kKelDataFunction, 5, "set range", "(descriptor, start, end)", E },
    { kKelDataFunction, 6, "set position", "(descriptor, position, value)", E },
    { kKelDataFunction, 7, "get value", "(reason, channel, out VARIANT)", E },
    { kKelDataFunction, 8, "set abort", "(flag)", E },
    { kKelDataFunction, 9, "channel setting", "(out object)", E },
    { kKelDataFunction, 10, "name", "(kind, out text)", E },
    { kKelDataFunction, 11, "unit text", "(out text)", E },
    { kKelDataFunction, 12, "copy result", "(out VARIANT)", E },
    { kKelDataFunction, 13, "clear result", "()", E },
    { kKelDataFunction, 14, "detach", "()", E },
    { kKelDataFunction, 15, "group id", "(out u32)", E },
    { kKelDataFunction, 16, "class id", "(out u32)", E },
    { kKelDataFunction, 18, "format text", "(out text)", E },
    { kDataPadFunctionClass2, 3, "class id", "(out u32)", E },
    { kDataPadFunctionClass2, 4, "category", "(out GUID pointer)", E },
    { kDataPadFunctionClass2, 5, "id text", "(out text)", E },
    { kDataPadFunctionClass2, 6, "is category", "(GUID pointer)", E },
    { kDataPadFunctionClass2, 7, "group name", "(unused, out text)", E },
    { kDataPadFunctionClass2, 8, "group number", "(unused, out u32)", E },
    { kDataPadFunctionClass2, 9, "display name", "(unused, out text)", E },
    { kDataPadFunctionClass2, 10, "descriptor value", "(unused, out u32)", E },
    { kDataPadFunctionClass2, 11, "description", "(unused, out text)", E },
    { kDataPadFunctionClass2, 12, "flags", "(unused, out u64)", E },
    { kDataPadFunctionClass2, 13, "aux object", "(a, b, out object)", E },
    { kDataPadFunctionClass2, 14, "create aux", "(a, b, c, d, e, out object)", E },
    { kDataPadFunctionClass2, 15, "create function", "(source, channel, outer, out function)", E, 3, kDataPadFunction },
    { kDataPadFunctionClass2, 16, "create function 2", "(source, channel, unused, outer, out function)", E, 4,
        kDataPadFunction },
    { kRecordData, 3, "channel setting", "(kind, channel, record, out object)", H },
    { kRecordData, 10, "end position", "(0, out position)", H },
    // What the drawers ask of the record data of the shown record: the event type of an event
    // channel, the shown block, a channel's value range, its presence indicator, its unit text
    // (slot 15 under the unit's code), the data of a channel, its events and its drawn segments.
    { kRecordData, 9, "event type", "(channel, out u32 type)", H },
    { kRecordData, 12, "current block", "(out 64-bit block)", H },
    { kRecordData, 13, "query values", "(request word | 0x82000100, channel, out range)", H },
    // The presence indicator, asked for the channel and the block with the asker's request word
    // (the trace drawers' values and the graticule ask it alike).
    { kRecordData, 14, "presence", "(request word, channel, block, out u16 indicator)", H },
    { kRecordData, 15, "text", "(code, value, channel, out text)", H },
    { kRecordData, 17, "channel data", "(request word, position, channel, out data)", H, 3, "IUnknown" },
    { kRecordData, 31, "create event enumerator",
        "(request word | 0x80000000, channel, 0x40000000, first position, 0x7FFFFFFF, 0, out enumerator)", H, 6,
        kEnumEventEx },
    { kRecordData, 36, "create segment iterator",
        "(request word, channel, displayed range, drawn position, strip geometry, out iterator)", H, 5,
        "{6E0B4D39-2A75-4C1E-9F83-51D7A2C6B094}" },
    { kRecordData, 19, "record start time", "(0, record, out double)", H },
    { kRecordData, 44, "data tick", "(position, out tick)", H },
    { kRecordData, 45, "next data tick", "(position, out tick)", H },
    { kRecordData, 43, "display settings", "(setting code, record, channel, out settings)", H, 3,
        kChannelDisplaySettings },
    // The data access's resolution of an end-of-record position: the parameters' analysis end and
    // the report resolve with it; its slot is chosen here (46 is the source data object's).
    { kRecordData, 47, "resolve position", "(in out position, 0xC0000000)", H },
    { kRecordData, 52, "source descriptor", "(0, out descriptor)", H },

    // The enumerator classes, reached as class objects.
    { kCafClassObject, 3, "class id", "(out u32)", E },
    { kCafClassObject, 4, "family id", "(out IID pointer)", E },
    { kCafClassObject, 5, "name as host string", "(out text)", E },
    { kCafClassObject, 6, "is family", "(IID pointer)", E },
    { kCafClassObject, 7, "name", "(out text)", E },
    { kCafClassObject, 8, "description", "(out text)", E },
    { kCafClassObject, 9, "word", "(out u32)", E },
    { kCafClassObject, 10, "not implemented", "(out object)", E },
    { kCafClassObject, 11, "create instance", "(creator, out instance)", E, 1, kCalcEnum },
    { kCafClassObject, 12, "create aggregated", "(outer, creator, out instance)", E, 2, "IUnknown" },

    // Comments, their drawing and their show message.
    { kComment, 3, "info", "(out position, out channel, out value, out text with a reference)", B },
    { kComment, 4, "position", "(out pair)", B },
    { kComment, 5, "offset", "(out offset)", B },
    { kComment, 6, "kind", "(out kind)", B },
    { kComment, 7, "channel", "(out channel)", B },
    { kComment, 8, "draw", "(device context, target device context, draw info)", B },
    { kComment, 9, "hit test", "(device context, point, out code)", B },
    { kComment, 10, "show popup at", "(window, point, draw info, out popup)", B, 3, kCommentPopup },
    { kComment, 11, "highlight", "(window, point, duration)", B },
    { kComment, 12, "value", "(out u32)", B },
    { kComment, 13, "set value", "(u32)", B },
    { kComment, 14, "set channel", "(a, channel)", B },
    { kComment, 15, "record position", "(out u64)", B },
    { kComment, 16, "set record", "(record object)", B },
    { kComment, 17, "record", "(out record object)", B, 0, "record object" },
    { kComment, 18, "absolute tick", "(out tick)", B },
    { kComment, 19, "set text", "(text)", B },
    { kComment, 20, "display info", "(out flags)", B },
    { kComment, 24, "is not less", "(other)", B },
    { kComment, 25, "is different", "(other)", B },
    { kComment, 26, "absolute offset", "(out offset)", B },
    { kComment, 27, "set offset", "(offset)", B },
    { kComment, 28, "command id", "(out u32)", B },
    { kComment, 29, "command info", "(out id, out colour, out u32)", B },
    { kComment, 30, "absolute position", "(out position)", B },
    { kComment, 31, "show popup", "(window, point, draw info, out popup, rectangle)", B, 3, kCommentPopup },
    { kComment, 32, "flash rectangle", "(window, from rectangle, to rectangle, duration)", B },
    { kComment, 33, "flash ellipse", "(window, from rectangle, to rectangle, duration)", B },
    { kComment, 34, "animate shape", "(window, shape, from rectangle, to rectangle, duration in ms)", B },
    { kComment, 35, "fill colour", "(selected, out colour)", B },
    { kComment, 36, "marker rectangle for", "(device context, point, out rectangle)", B },
    { kComment, 37, "marker rectangle", "(device context, point, out rectangle)", B },
    { kKelComment, 3, "details", "(out absolute offset, out value, out kind, out text)", B },
    { kKelComment, 4, "channel", "(out channel)", B },
    { kKelComment, 5, "absolute offset", "(out offset)", B },
    { kKelComment, 6, "value", "(out u32)", B },
    { kKelComment, 7, "command id", "(out u32)", B },
    { kKelComment, 8, "display flags", "(out flags)", B },
    { kCommentPopup, 3, "comment", "(out comment)", B, 0, kComment },
    { kCommentPopup, 4, "refresh", "()", B },
    // The popup's window, which the host needs to place and close it with the chart: the first
    // slot after those named, chosen here.
    { kCommentPopup, 5, "window", "(out window handle)", B },
    { kCommentSource, 3, "next", "(1, limit, out comment, out found)", H, 2, kComment },
    { kEventDrawPolicy, 3, "colour", "(0, record data, out fill colour)", H },
    { kEventDrawPolicy, 4, "text", "(0, document, record, record data, record object, out text)", H },

    // What the extension's drawing of traces and its panes ask of the host.
    { kChannelDrawSettings, 4, "background", "(out colour)", H },
    { kChannelDrawSettings, 5, "record-start marker", "(out flag)", H },
    { kChannelDrawSettings, 6, "pen width", "(out width)", H },
    { kChannelDrawSettings, 12, "trace style", "(channel, out style)", H },
    { kChannelDrawSettings, 13, "trace colour", "(channel, out colour)", H },
    { kScaleFactory, 7, "scale window", "(parent window, inset, inset, style, scale number, out scale)", H, 5,
        "{EBAD47D1-A398-11D3-80C0-005004AD3C53}" },
    { kScaleFactory, 8, "window-less scale", "(a, b, c, out scale)", H, 3, "{EBAD47D1-A398-11D3-80C0-005004AD3C53}" },
    { kRecordingSink, 3, "can sample", "(text, out VARIANT_BOOL)", H },
    { kRecordingSink, 4, "begin", "(0)", H },
    { kRecordingSink, 5, "start record", "(0, data source, tick interval, start time, 0, record flags, VARIANT_TRUE)",
        H },
    { kRecordingSink, 6, "commit", "(ticks, total ticks)", H },
    { kRecordingSink, 7, "end record", "(0, out)", H },
    { kRecordingSink, 8, "close", "(VARIANT_TRUE)", H },
    { kRecordingSink, 14, "announce channel",
        "(channel key, in set, channel setting, channel interval, tick interval, 0x80020003, data source)", H },

    // The trace preview of a channel in a dialog: its host object (which is also its host
    // document), the host's sampling devices, the channel's settings and the host's colours.
    { kChannelSettingsService, 3, "preview source", "(channel, out host object)", H, 1, kPreviewHostObject },
    { kPreviewHostObject, 9, "second size", "(out value)", H },
    { kPreviewHostObject, 10, "first size", "(out value)", H },
    { kPreviewHostObject, 12, "third size", "(out value)", H },
    { kPreviewHostObject, 14, "display value", "(out value)", H },
    { kPreviewHostObject, 21, "channel settings", "(out settings)", H, 0, kChannelDisplaySettings },
    { kPreviewHostObject, 50, "sampling devices", "(out device list)", H, 0, kSamplingDevices },
    { kSamplingDevices, 3, "count", "(out count)", H },
    { kSamplingDevices, 4, "source", "(out source)", H, 0, "{E84A1D73-6C2B-4F59-A0E3-5B71C9D2846A}" },
    { kSamplingDevices, 15, "busy", "(out u16 flag)", H },
    { kChannelDisplaySettings, 3, "number", "(property, out value)", H },
    { kChannelDisplaySettings, 4, "text", "(property, out text)", H },
    { kColourService, 3, "colour", "(colour index, out colour)", H },
    { kViewDocuments, 3, "document", "(flags, out document)", H, 1, "{2B9F6C14-E07D-4A35-9C81-D4A7E35B0F26}" },
    // A data source writing records (the self-tests' data adders) and the float enumerator of a
    // channel's samples that it hands the sink: the host's formula calculation's, read in blocks.
    { kDataSource, 4, "create channel source", "(unused, channel, out source)", E, 2, kEnumFloat },
    { kDataSource, 6, "tick count", "(out ticks)", E },
    { kDataSource, 7, "ticks", "(out ticks)", E },
    { kDataSource, 8, "set channel set", "(bit set)", E },
    { kDataSource, 9, "add channels", "(bit set)", E },
    { kDataSource, 10, "remove channels", "(bit set)", E },
    { kDataSource, 11, "set channel ranges", "(list)", E },
    { kDataSource, 12, "set record flags", "(value)", E },
    { kEnumFloat, 3, "clone", "(out enumerator)", B, 0, kEnumFloat },
    { kEnumFloat, 4, "skip", "(count, out skipped)", B },
    { kEnumFloat, 5, "position", "(out position)", B },
    { kEnumFloat, 6, "sampled flag", "(out u16 flag)", B },
    { kEnumFloat, 8, "next", "(count, out floats, out fetched)", B },

    // A string's representation: a receiver shares one of its own kind and copies any other.
    { kString, 3, "set from BSTR", "(BSTR)", B },
    { kString, 4, "copy to BSTR", "(in out BSTR)", B },
    { kString, 5, "is empty", "(out VARIANT_BOOL)", B },
    { kString, 6, "length", "(out u32)", B },
    { kString, 7, "is equal", "(other string, out VARIANT_BOOL)", B },
    { kString, 8, "is shared", "(out VARIANT_BOOL)", B },
    { kString, 9, "kind", "(out u32)", B },
    { kString, 10, "copy bytes", "(buffer bytes, buffer)", B },
    { kString, 11, "length and character size", "(out u32, out u32)", B },
    { kString, 12, "capacity", "(out u32)", B },
    { kString, 13, "create new", "(characters, out string)", B, 1, kString },
    { kString, 14, "to VARIANT", "(out VARIANT)", B },
};

// The objects the host writes into a record whose address an operation is given, by the record's
// code (the operation's first argument).
const std::vector<RecordObject> kRecordObjects = {
    // The channel's unit: the unit record starts with the unit's text.
    { kChannelValues, 42, 0x40002000u, 0, kString },
};

// The interfaces the host hands out under ids of its own, and the contract's whose rows are not
// written yet, as our headers have them: their objects get built tables like the others', so a
// call of the extension at a slot our headers leave free traps there too.
const std::vector<Row> kOwnIdRows = {
    // The view's host object "also gives the current time-display mode and turns a position into
    // time text": the operations without their slots.
    { "{864B2DE1-3F7F-11D1-9981-00C0DF492697}", 4, "time display mode", "(DWORD* mode)", H },
    { "{864B2DE1-3F7F-11D1-9981-00C0DF492697}", 5, "position to text",
        "(std::int64_t position, DWORD flags, DWORD mode, IKELString** out)", H },
    // The host state service's busy query and the notice of a changed child: "the host document's
    // services ... outside the file", named by what passes and not by slot.
    { "{2BC6F321-B62F-11D2-8227-00C0DFE13362}", 15, "state flag", "(DWORD reserved, WORD* flag)", H },
    { "{2BC6F321-B62F-11D2-8227-00C0DFE13362}", 39, "child changed", "(DWORD reserved)", H },
    // The data-child container (its id is ours): the document adds a data child "with container
    // slot 14", finds one "(container slot 15 with the data-child id)" and removes them "(its slot
    // 16 with their data-child ids)".
    { "{E6B328AE-A0F8-4009-9D89-BAF85C9AC8F2}", 14, "add child", "(IVarnDataChildData* child)", H },
    { "{E6B328AE-A0F8-4009-9D89-BAF85C9AC8F2}", 15, "find child", "(DWORD id, IVarnDataChildData** out)", H, 1,
        "{D14754F8-65A9-4EF3-9D7B-1C7070A4FBE8}" },
    { "{E6B328AE-A0F8-4009-9D89-BAF85C9AC8F2}", 16, "remove child", "(DWORD id)", H },
    // The document's data object (its id is ours), which fills a channel's value range "through
    // that object's slot 8 with (0, channel, 2, range)" and reads a channel's setting at "slot 42
    // with (code, record, channel, out)".
    { "{5E7A1C92-3D48-4F0B-A6E5-9B2C4D7F1A83}", 8, "value range",
        "(DWORD reserved, ULONG channel, DWORD kind, vx::hf::ValueRange* range)", H },
    { "{5E7A1C92-3D48-4F0B-A6E5-9B2C4D7F1A83}", 42, "setting", "(DWORD code, LONG record, ULONG channel, void* out)",
        H },
    { "{A4C2E918-5D37-4B06-9F1E-7C30B85D2A64}", 3, "document", "(IUnknown** out)", H, 0, "IUnknown" },
    { "{A4C2E918-5D37-4B06-9F1E-7C30B85D2A64}", 4, "object factory", "(IHostClassObject** out)", H, 0,
        "{3CAD4551-2F23-11D1-8CE9-00C0D1570D74}" },
    { "{A4C2E918-5D37-4B06-9F1E-7C30B85D2A64}", 12, "data object", "(IUnknown** out)", H, 0, "IUnknown" },
    { "{BAD397BB-482D-4B88-862F-22F6A1184601}", 7, "host object", "(IUnknown** out)", H, 0, "IUnknown" },
    { "{DB0B866F-45F3-4E16-8304-37F74F411B40}", 25, "service object", "(DWORD classId, DWORD reserved, IUnknown** out)",
        H, 2, "IUnknown" },
    { "{5FF2B52E-013E-4369-8FF4-F412A32A7BBD}", 3, "is busy", "(WORD* busy)", H },
    { "{1AFCE67A-4E76-4FCD-914B-2E1704E23875}", 3, "positions",
        "(vx::hf::DocPosition* start, vx::hf::DocPosition* end)", H },
    { "{1AFCE67A-4E76-4FCD-914B-2E1704E23875}", 8, "flag", "(WORD* flag)", H },
    { "{1AFCE67A-4E76-4FCD-914B-2E1704E23875}", 9, "point flag", "(WORD* flag)", H },
    { "{1AFCE67A-4E76-4FCD-914B-2E1704E23875}", 17, "clear", "()", H },
    { "{1AFCE67A-4E76-4FCD-914B-2E1704E23875}", 20, "select channel", "(ULONG channel, double top, double bottom)", H },
    { "{1AFCE67A-4E76-4FCD-914B-2E1704E23875}", 28, "state", "(const SelectionQuery* query, DWORD* state)", H },
    { "{1AFCE67A-4E76-4FCD-914B-2E1704E23875}", 29, "select region",
        "(const vx::hf::DocPosition* start, const vx::hf::DocPosition* end, const SelectionQuery* query, double top, "
        "double bottom)",
        H },
    { "{7E0C6EFC-AAF2-41EC-9ABB-ED57E922ECD1}", 4, "remove region", "()", H },
    { "{7E0C6EFC-AAF2-41EC-9ABB-ED57E922ECD1}", 8, "has region", "(WORD* has)", H },
    { "{6E0B9D41-27C3-4A85-B1F6-3D8E52A07C19}", 3, "record count", "(LONG* count)", H },
    { "{6E0B9D41-27C3-4A85-B1F6-3D8E52A07C19}", 4, "record info", "(LONG record, vx::hf::RecordInformation* info)", H },
    { "{6E0B9D41-27C3-4A85-B1F6-3D8E52A07C19}", 5, "sampled record", "(LONG* record)", H },
    { "{8D363EBA-3E46-4639-A349-6BF3E663EF73}", 3, "record count", "(LONG* count)", H },
    { "{8D363EBA-3E46-4639-A349-6BF3E663EF73}", 4, "has channel data", "(DWORD kind, LONG record, ULONG channel)", H },
    { "{8D363EBA-3E46-4639-A349-6BF3E663EF73}", 5, "channel interval",
        "(DWORD kind, LONG record, ULONG channel, double* seconds)", H },
    { "{3F1C7A52-9D0B-4E6A-A2C4-6B8E15D0F3A1}", 3, "length", "(LONG* length)", H },
    { "{3F1C7A52-9D0B-4E6A-A2C4-6B8E15D0F3A1}", 4, "seek relative", "(LONG distance, LONG* position)", H },
    { "{3F1C7A52-9D0B-4E6A-A2C4-6B8E15D0F3A1}", 5, "position", "(LONG* position)", H },
    { "{3F1C7A52-9D0B-4E6A-A2C4-6B8E15D0F3A1}", 6, "record", "(LONG* record)", H },
    { "{3F1C7A52-9D0B-4E6A-A2C4-6B8E15D0F3A1}", 7, "time base", "(vx::hf::RateRatio* ratio)", H },
    { "{3F1C7A52-9D0B-4E6A-A2C4-6B8E15D0F3A1}", 8, "read", "(ULONG count, float* buffer, ULONG* read)", H },
    { "{FBE39989-4FF2-4D28-AF56-D1E3B6830F72}", 3, "read value",
        "(ULONG channel, std::int64_t position, double* value, BSTR* unit, double* factor, double* offset)", H },
    { "{79C1613B-C177-4BFD-9887-96A8815E4D7F}", 3, "run settings", "(ISettingsEditor* settings, LONG* button)", H },
    { "{EBAD47D1-A398-11D3-80C0-005004AD3C53}", 3, "set observer", "(IDragScaleObserver* observer)", H },
    { "{EBAD47D1-A398-11D3-80C0-005004AD3C53}", 4, "window", "(vx::ui::HWND* window)", H },
    { "{EBAD47D1-A398-11D3-80C0-005004AD3C53}", 5, "place", "(const vx::ui::Rect* rect)", H },
    { "{EBAD47D1-A398-11D3-80C0-005004AD3C53}", 6, "set transform",
        "(double factor, double offset, const wchar_t* unit)", H },
    { "{EBAD47D1-A398-11D3-80C0-005004AD3C53}", 7, "unit text", "(BSTR* unit)", H },
    { "{EBAD47D1-A398-11D3-80C0-005004AD3C53}", 8, "set range", "(const vx::hf::DisplayRange* range)", H },
    { "{EBAD47D1-A398-11D3-80C0-005004AD3C53}", 9, "show", "(WORD shown)", H },
    { "{EBAD47D1-A398-11D3-80C0-005004AD3C53}", 10, "set colour", "(DWORD colour)", H },
    { "{EBAD47D1-A398-11D3-80C0-005004AD3C53}", 11, "paint", "(vx::ui::DC* dc, const vx::ui::Rect* rect)", H },
    { "{EBAD47D1-A398-11D3-80C0-005004AD3C53}", 12, "command", "(LONG command)", H },
    { "{EBAD47D1-A398-11D3-80C0-005004AD3C53}", 13, "set channel", "(LONG channel)", H },
    { "{E84A1D73-6C2B-4F59-A0E3-5B71C9D2846A}", 3, "is sampling", "(DWORD reserved, WORD* sampling)", H },
    { "{E84A1D73-6C2B-4F59-A0E3-5B71C9D2846A}", 4, "stop", "(DWORD flags, LONG a, LONG b)", H },
    { "{E84A1D73-6C2B-4F59-A0E3-5B71C9D2846A}", 5, "prepare", "(DWORD reserved, DWORD channels, LONG mode)", H },
    { "{E84A1D73-6C2B-4F59-A0E3-5B71C9D2846A}", 6, "start", "(DWORD reserved, BSTR* errorText, WORD* problem)", H },
    { "{E84A1D73-6C2B-4F59-A0E3-5B71C9D2846A}", 7, "start again", "(DWORD reserved, BSTR* errorText)", H },
    { "{E84A1D73-6C2B-4F59-A0E3-5B71C9D2846A}", 8, "link", "(DWORD reserved, IPaneDocument* document)", H },
    { "{E84A1D73-6C2B-4F59-A0E3-5B71C9D2846A}", 9, "unlink", "(DWORD reserved, IPaneDocument* document)", H },
    { "{E84A1D73-6C2B-4F59-A0E3-5B71C9D2846A}", 10, "set channel", "(DWORD channel, DWORD selector)", H },
    { "{2B9F6C14-E07D-4A35-9C81-D4A7E35B0F26}", 3, "record source", "(DWORD flags, IUnknown** source)", H, 1,
        "IUnknown" },
    { "{2B9F6C14-E07D-4A35-9C81-D4A7E35B0F26}", 4, "attach pane", "(DWORD flags, IPaneDataSink* pane)", H },
    { "{2B9F6C14-E07D-4A35-9C81-D4A7E35B0F26}", 5, "detach pane", "(IPaneDataSink* pane, std::int64_t position)", H },
    { "{2B9F6C14-E07D-4A35-9C81-D4A7E35B0F26}", 6, "hand over settings",
        "(DWORD flags, IPaneDocument* samplingDocument)", H },
    { "{7C1D3A40-5E2B-4F8C-9A61-0B4E2D7F3C95}", 4, "open",
        "(ULONG channel, LONG record, LONG start, LONG forwards, IEnumHostComments** out)", H, 4,
        "{7C1D3A40-5E2B-4F8C-9A61-0B4E2D7F3C95}" },
    { "{1D5C7E82-40B6-4F9A-8C13-E6A29F07B5D4}", 3, "record index", "(LONG* record)", H },
    { "{1D5C7E82-40B6-4F9A-8C13-E6A29F07B5D4}", 4, "sample interval", "(double* seconds)", H },
    { "{1D5C7E82-40B6-4F9A-8C13-E6A29F07B5D4}", 6, "set axis", "(DWORD id, LONG value)", H },
    { "{1D5C7E82-40B6-4F9A-8C13-E6A29F07B5D4}", 16, "current position", "(std::int64_t* position)", H },
    { "{1D5C7E82-40B6-4F9A-8C13-E6A29F07B5D4}", 17, "current record", "(IUnknown** recordData)", H, 0,
        "{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}" },
    { "{1D5C7E82-40B6-4F9A-8C13-E6A29F07B5D4}", 24, "pixel to first sample",
        "(DWORD flags, LONG record, LONG x, double* sample)", H },
    { "{1D5C7E82-40B6-4F9A-8C13-E6A29F07B5D4}", 25, "sample to pixel",
        "(DWORD flags, LONG record, double sample, double* x)", H },
    { "{1D5C7E82-40B6-4F9A-8C13-E6A29F07B5D4}", 26, "pixel to last sample",
        "(DWORD flags, LONG record, LONG x, double* sample)", H },
    { "{CDD20818-F236-4416-88AC-3631F931A539}", 3, "range", "(vx::hf::DisplayRange* range)", H },
    { "{CDD20818-F236-4416-88AC-3631F931A539}", 4, "set range", "(const vx::hf::DisplayRange* range)", H },
    { "{CDD20818-F236-4416-88AC-3631F931A539}", 5, "grid line count", "(ULONG* count)", H },
    { "{CDD20818-F236-4416-88AC-3631F931A539}", 6, "grid line", "(ULONG i, double* value, LONG* kind)", H },
    { "{CDD20818-F236-4416-88AC-3631F931A539}", 7, "valid range", "(vx::hf::DisplayRange* range)", H },
    { "{C3E1F7A2-5B94-4D0E-8A67-19F2B4C6D850}", 3, "latest extent", "(std::int64_t* pixels)", H },
    { "{C3E1F7A2-5B94-4D0E-8A67-19F2B4C6D850}", 4, "set compression",
        "(std::int64_t numerator, std::int64_t denominator)", H },
    { "{C3E1F7A2-5B94-4D0E-8A67-19F2B4C6D850}", 5, "set view start", "(double firstSample)", H },
    { "{C3E1F7A2-5B94-4D0E-8A67-19F2B4C6D850}", 6, "pending update flags", "(DWORD* flags)", H },
    { "{C3E1F7A2-5B94-4D0E-8A67-19F2B4C6D850}", 7, "on sampling started", "(LONG record)", H },
    { "{C3E1F7A2-5B94-4D0E-8A67-19F2B4C6D850}", 8, "on record begins",
        "(LONG record, std::int64_t position, double time)", H },
    { "{C3E1F7A2-5B94-4D0E-8A67-19F2B4C6D850}", 9, "on data added", "(LONG record)", H },
    { "{C3E1F7A2-5B94-4D0E-8A67-19F2B4C6D850}", 10, "on record changed", "(LONG record, LONG value)", H },
    { "{C3E1F7A2-5B94-4D0E-8A67-19F2B4C6D850}", 11, "on sampling stopped", "(DWORD flag)", H },
    { "{C3E1F7A2-5B94-4D0E-8A67-19F2B4C6D850}", 12, "on range changed", "(LONG first, LONG second)", H },
    { "{9BC31240-8993-40B9-B4A2-6D23DC5B68B5}", 3, "colour mode", "(DWORD* mode)", H },
    { "{9BC31240-8993-40B9-B4A2-6D23DC5B68B5}", 20, "sample range",
        "(DWORD flags, LONG x0, LONG x1, LONG record, double* first, double* last)", H },
    { "{6E0B4D39-2A75-4C1E-9F83-51D7A2C6B094}", 3, "next",
        "(ULONG maxPoints, vx::ui::Point* points, ULONG* count, ULONG* columns)", H },
    { "{6E0B4D39-2A75-4C1E-9F83-51D7A2C6B094}", 4, "samples consumed", "(std::int64_t* samples)", H },
    { "{6E0B4D39-2A75-4C1E-9F83-51D7A2C6B094}", 5, "advance to", "(std::int64_t sample)", H },
};

// The contract's ids whose operations the table does not list yet, answered as the headers have
// them, and the host's own ids for services the contract describes without an id of their own.
const std::vector<OwnId> kOwnIds = {
    { "{864B2DE1-3F7F-11D1-9981-00C0DF492697}",
        "the contract's: the recording document, the view's host object (slots 21 and 50 are the table's; the "
        "time-display mode and the time text of a position are given without their slots)" },
    { "{2BC6F321-B62F-11D2-8227-00C0DFE13362}",
        "the contract's: the recording's document (slots 9, 10, 12, 19, 20, 32, 44, 46 and 51 are the table's; its "
        "state flag and child notice are services named without their slots)" },
    { "{A4C2E918-5D37-4B06-9F1E-7C30B85D2A64}",
        "own: a calculation's site, which its class is given with the channels to find the document and the object "
        "factory it makes its formula with; described without an id" },
    { "{CD8A64F1-48D2-11D1-8D03-00C0D1570D74}", "the contract's: the view class (its rows are the view class's)" },
    { "{CD8A64F3-48D2-11D1-8D03-00C0D1570D74}",
        "the contract's: a document class's and its counterpart's class data (passed along only)" },
    { "{7B3091F0-7395-11D2-81F7-00C0DFE13362}", "the contract's: a formula's settings object (rows not in the table)" },
    { "{BAD397BB-482D-4B88-862F-22F6A1184601}", "own: the child site, which the contract describes without an id" },
    { "{DB0B866F-45F3-4E16-8304-37F74F411B40}", "own: the child site's host object, described without an id" },
    { "{0CE37F3A-2CFE-4A62-8400-90D30AA3B6AB}", "own: the channel settings service, described without an id" },
    { "{233AAE46-3878-4916-9773-1B2C3AAF1FA4}",
        "own: a preview's host object, whose slots are described without an id" },
    { "{E49CB4FC-9F6D-4CC3-A2F3-3F66300ED8A6}", "own: the sampling device list, described without an id" },
    { "{46993EE7-9BB8-42E0-BAD0-55CFB4BEC235}", "own: a channel's settings object, described without an id" },
    { "{5FF2B52E-013E-4369-8FF4-F412A32A7BBD}", "own: the host state (busy flag), described without an id" },
    { "{1AFCE67A-4E76-4FCD-914B-2E1704E23875}", "own: the selection service, described without an id" },
    { "{7E0C6EFC-AAF2-41EC-9ABB-ED57E922ECD1}", "own: the region object, described without an id" },
    { "{6E0B9D41-27C3-4A85-B1F6-3D8E52A07C19}", "own: the record timing, described without an id" },
    { "{8D363EBA-3E46-4639-A349-6BF3E663EF73}", "own: the channel's records, described without an id" },
    { "{5B1E7C02-3D84-4A6F-9E1B-0C27D5A8F341}",
        "own: the host document's data access of a descriptor and position to time, described without an id" },
    { "{3F1C7A52-9D0B-4E6A-A2C4-6B8E15D0F3A1}",
        "own: a channel's sample stream as the enumerators read it (length and growth, position, time base, "
        "blocks), described without an id" },
    { "{4B7E2D11-93C5-4F1A-8E66-2A9D5C0B7E31}",
        "own: an event-draw class's class object, which the host asks of the class objects the extension "
        "registers; described without an id" },
    { "{69885A4E-B4B2-44A3-9667-BDB6534DEDED}",
        "own: the record a host message carries, read from the message's data object (its slot 9), which the "
        "contract hands out without an interface to read it by" },
    { "{FBE39989-4FF2-4D28-AF56-D1E3B6830F72}",
        "own: a channel's value at a tick with its unit's scale factor and offset, which no operation of the record "
        "data carries (its slot 15 gives the unit's text, its slot 14 the channel's presence); described without an "
        "id" },
    { "{79C1613B-C177-4BFD-9887-96A8815E4D7F}",
        "own: the host's dialog service, which fills a settings dialog's fields and presses its button for the "
        "command line; described without an id" },
    { "{E6B328AE-A0F8-4009-9D89-BAF85C9AC8F2}",
        "own: the host document's data-child container, handed out at its slot 9; described without an id" },
    { "{5E7A1C92-3D48-4F0B-A6E5-9B2C4D7F1A83}",
        "own: the host document's channel values, handed out at its slot 51; described without an id" },
    { "{5E0C7B1A-6C2D-4F0E-9B7A-3D51C2A0E6F1}",
        "own: a persisted object of the binary stream format (a channel calculation's settings), named without an "
        "id" },
    { "{EBAD47D1-A398-11D3-80C0-005004AD3C53}",
        "the contract's: the host's scale, made by the scale factory; its operations are left to the host" },
    { "{E84A1D73-6C2B-4F59-A0E3-5B71C9D2846A}",
        "own: the source a preview samples through, handed out by the sampling device list; described without an id" },
    { "{2B9F6C14-E07D-4A35-9C81-D4A7E35B0F26}",
        "own: the document a preview shows or samples into, handed out by the host data source; described without "
        "an id" },
    { "{7C1D3A40-5E2B-4F8C-9A61-0B4E2D7F3C95}",
        "own: the comment source, which the event walk asks at its slot 3 for the host's comments on a channel of "
        "a record beside the beats; described without an id (the host document answers it too, and opens the "
        "source at its slot 4, which the contract leaves to the host)" },
    { "{1D5C7E82-40B6-4F9A-8C13-E6A29F07B5D4}",
        "own: a data pane's record source, handed out by the document a preview shows; its operations stand at "
        "our headers' slots" },
    { "{CDD20818-F236-4416-88AC-3631F931A539}",
        "the contract's: the host scale's range side; its operations are left to the host" },
    { "{C3E1F7A2-5B94-4D0E-8A67-19F2B4C6D850}",
        "own: the pane side of a record source (extent, compression, view start, online notices); described "
        "without an id" },
    { "{9BC31240-8993-40B9-B4A2-6D23DC5B68B5}",
        "own: a record source's colour source (colour mode, sample range of a pixel range); described without an "
        "id" },
    { "{6E0B4D39-2A75-4C1E-9F83-51D7A2C6B094}",
        "own: the record data's iterator over a trace's drawn segments; described without an id" },
};

// The contract's ids that stand only for a way to another interface: the object answers them and
// is asked for that interface, with no operations of its own there.
const std::vector<const char*> kRouteIds = {
    "{B8B7A576-8192-47D1-BCC0-545E6965E508}", // the record data's recording side: its recording sink
    "{D6EA89AC-5B62-402C-A488-1E8CDDA95E3A}", // a view site's document: the extension's own document
};

} // namespace

const std::vector<RecordObject>& RecordObjects()
{
    return kRecordObjects;
}

const std::vector<const char*>& RouteIds()
{
    return kRouteIds;
}

const std::vector<OwnId>& OwnIds()
{
    return kOwnIds;
}

const std::vector<Row>& Rows()
{
    static const std::vector<Row> all = [] {
        std::vector<Row> rows = kRows;
        rows.insert(rows.end(), kOwnIdRows.begin(), kOwnIdRows.end());
        return rows;
    }();
    return all;
}

const std::vector<Row>& OwnIdRows()
{
    return kOwnIdRows;
}

std::vector<const Row*> RowsOf(const std::string& interface)
{
    std::vector<const Row*> out;
    for (const Row& r : Rows())
        if (interface == r.interface)
            out.push_back(&r);
    std::sort(out.begin(), out.end(), [](const Row* a, const Row* b) { return a->slot < b->slot; });
    return out;
}

const Row* Find(const std::string& interface, const std::string& operation)
{
    for (const Row& r : Rows())
        if (interface == r.interface && operation == r.operation)
            return &r;
    return nullptr;
}

int SlotOf(const std::string& interface, const std::string& operation)
{
    const Row* r = Find(interface, operation);
    return r ? r->slot : -1;
}

std::string IdText(REFIID iid)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(iid.Data1),
        unsigned(iid.Data2), unsigned(iid.Data3), iid.Data4[0], iid.Data4[1], iid.Data4[2], iid.Data4[3], iid.Data4[4],
        iid.Data4[5], iid.Data4[6], iid.Data4[7]);
    return text;
}

IID IdOf(const std::string& text)
{
    IID iid {};
    unsigned d1 = 0, d2 = 0, d3 = 0, b[8] {};
    std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3],
        &b[4], &b[5], &b[6], &b[7]);
    iid.Data1 = d1;
    iid.Data2 = static_cast<decltype(iid.Data2)>(d2);
    iid.Data3 = static_cast<decltype(iid.Data3)>(d3);
    for (int i = 0; i < 8; ++i)
        iid.Data4[i] = static_cast<unsigned char>(b[i]);
    return iid;
}

} // namespace vx::contract
