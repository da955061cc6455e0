// Each operation of the contract table that the host implements, or that the extension
// implements and the host calls, with the operation of our headers that carries it.
#include "Bindings.h"

#include "hostframework/datapad/DataPadInterfaces.h"
#include "hostframework/interfaces/CalcEnumInterfaces.h"
#include "hostframework/interfaces/CalcInterfaces.h"
#include "hostframework/interfaces/ChildDocumentInterfaces.h"
#include "hostframework/interfaces/ChildSiteInterfaces.h"
#include "hostframework/interfaces/CommandInterfaces.h"
#include "hostframework/interfaces/CommentInterfaces.h"
#include "hostframework/interfaces/DataPadHostInterfaces.h"
#include "hostframework/interfaces/DataPaneInterfaces.h"
#include "hostframework/interfaces/DocViewInterfaces.h"
#include "hostframework/interfaces/HostServices.h"
#include "hostframework/interfaces/MessageInterfaces.h"
#include "hostframework/interfaces/MessageTextInterfaces.h"
#include "hostframework/interfaces/RecordingInterfaces.h"
#include "hostframework/interfaces/SelfTestInterfaces.h"
#include "hostframework/interfaces/TraceDrawInterfaces.h"

namespace vx::contract {

namespace {

// Expands to a call of detail::Bind with the interface key, the operation name and a text naming
// the header method, made by pasting the type and method names around "::". For example,
// VX_BIND("view frame", "can print", IViewFrame, CanPrint) becomes detail::Bind<IViewFrame,
// &IViewFrame::CanPrint>("view frame", "can print", "IViewFrame::CanPrint"). Because the method is
// taken by its member pointer, a method renamed or removed from the header stops the table from
// compiling rather than leaving a stale entry. The macro is undefined straight after the table so
// it cannot reach other code.
#define VX_BIND(INTERFACE, OPERATION, TYPE, METHOD)                                                                    \
    detail::Bind<TYPE, &TYPE::METHOD>(INTERFACE, OPERATION, #TYPE "::" #METHOD)

// Builds the table once, on the first call, and hands back the same object on every later call.
// C++ guarantees that a function-local static is initialised exactly once even when several
// threads call in at the same time. Both public functions below go through here, so they always
// see one shared table in one fixed order.
const std::vector<Binding>& All()
{
    // Each entry pairs an interface key and an operation name from the contract table with a
    // method of our headers. The key is either a braced GUID string or a plain name such as "value
    // store", "ICustomDocClass" or "view site", and it is repeated on every operation of that
    // interface. An operation name is unique only within its interface: "notify", "attach" and
    // "detach" appear under both the subject registry and the subject. The operation text need not
    // match the method name, as with "close" on DisconnectSender or "sixth operation" on
    // ClassInitialised. The blank lines only group related interfaces; lookups do not depend on
    // them.
    static const std::vector<Binding> bindings = {
        VX_BIND("{70380571-34EA-11D3-8099-005004AD3C53}", "show help", IAppServices, ShowHelp),
        VX_BIND("{70380571-34EA-11D3-8099-005004AD3C53}", "value store", IAppServices, GetValueStore),
        VX_BIND("{70380571-34EA-11D3-8099-005004AD3C53}", "message box", IAppServices, MessageBox),
        VX_BIND("{70380571-34EA-11D3-8099-005004AD3C53}", "build label state", IAppServices, GetBuildLabelState),
        VX_BIND("{70380571-34EA-11D3-8099-005004AD3C53}", "show build label", IAppServices, ShowBuildLabel),
        VX_BIND("value store", "read flag", IHostValues, GetFlag),
        VX_BIND("{2B389B80-64B6-11D3-80B1-005004AD3C53}", "attach", ISubjectRegistry, Attach),
        VX_BIND("{2B389B80-64B6-11D3-80B1-005004AD3C53}", "detach", ISubjectRegistry, Detach),
        VX_BIND("{2B389B80-64B6-11D3-80B1-005004AD3C53}", "notify", ISubjectRegistry, Notify),
        VX_BIND("{2B389B80-64B6-11D3-80B1-005004AD3C53}", "attach for one event", ISubjectRegistry, AttachForEvent),
        VX_BIND("{2B389B80-64B6-11D3-80B1-005004AD3C53}", "forget a subject", ISubjectRegistry, ForgetSubject),
        VX_BIND("{2B389B80-64B6-11D3-80B1-005004AD3C53}", "forget an observer", ISubjectRegistry, ForgetObserver),
        VX_BIND("{3CAD4551-2F23-11D1-8CE9-00C0D1570D74}", "create object", IHostClassObject, CreateObject),
        VX_BIND(
            "{3CAD4551-2F23-11D1-8CE9-00C0D1570D74}", "register class object", IHostClassObject, RegisterClassObject),
        VX_BIND("{E5140871-1524-11D1-8CCE-00C0D1570D74}", "type index of a GUID", ITypeIdRegistry, GetTypeIndex),
        VX_BIND("{E5140871-1524-11D1-8CCE-00C0D1570D74}", "GUID of a type index", ITypeIdRegistry, GetTypeGuid),
        VX_BIND("{3AEB28D1-CF32-11D1-B2EC-00600894D72A}", "route", IMessageRouter, Route),
        VX_BIND("{3AEB28D2-CF32-11D1-B2EC-00600894D72A}", "create message", IMessageCreator, CreateMessage),
        VX_BIND("{8CB4ED60-84EB-11D2-8208-00C0DFE13362}", "create with outer object", IObjectFactory, CreateAggregated),
        VX_BIND("{8CB4ED60-84EB-11D2-8208-00C0DFE13362}", "create object", IObjectFactory, CreateInstance),
        VX_BIND(
            "{C7482421-F548-4440-909D-C8E9FAFEEA10}", "register message class", IMessageFactory, RegisterMessageClass),
        VX_BIND("{500FCAA6-ED64-454F-A41B-6AA43047823B}", "add test", IUnitTestRegistry, AddTest),

        VX_BIND("{5B1E7C02-3D84-4A6F-9E1B-0C27D5A8F341}", "data access of a source", IDataPadSource, GetDataAccess),
        VX_BIND("{5B1E7C02-3D84-4A6F-9E1B-0C27D5A8F341}", "position to time", IDataPadSource, PositionToTime),
        VX_BIND("{D0C7F633-2902-11CF-8E78-00C0DF48DF77}", "get id", IMessage, GetId),
        VX_BIND("{D0C7F633-2902-11CF-8E78-00C0DF48DF77}", "get flags", IMessage, GetFlags),
        VX_BIND("{D0C7F633-2902-11CF-8E78-00C0DF48DF77}", "clone", IMessage, Clone),
        VX_BIND("{D0C7F633-2902-11CF-8E78-00C0DF48DF77}", "get data object", IMessage, GetData),
        VX_BIND("{D0C7F633-2902-11CF-8E78-00C0DF48DF77}", "set sender", IMessage, SetSender),
        VX_BIND("{D0C7F633-2902-11CF-8E78-00C0DF48DF77}", "is sender", IMessage, IsSender),
        VX_BIND("{D0C7F633-2902-11CF-8E78-00C0DF48DF77}", "own text", IMessage, GetText),
        VX_BIND("{F7D6C0D1-331F-11D1-8CEC-00C0D1570D74}", "notify", ISubject, Notify),
        VX_BIND("{F7D6C0D1-331F-11D1-8CEC-00C0D1570D74}", "attach", ISubject, Attach),
        VX_BIND("{F7D6C0D1-331F-11D1-8CEC-00C0D1570D74}", "detach", ISubject, Detach),
        VX_BIND("{F7D6C0D1-331F-11D1-8CEC-00C0D1570D74}", "attach for event", ISubject, AttachForEvent),
        VX_BIND("{F7D6C0D2-331F-11D1-8CEC-00C0D1570D74}", "attach", IObserver, OnAttach),
        VX_BIND("{F7D6C0D2-331F-11D1-8CEC-00C0D1570D74}", "notify", IObserver, OnNotify),
        VX_BIND("{35D41FE2-B563-11D2-B801-008048C36FE8}", "handle message", IMessageHandler, HandleMessage),
        VX_BIND("{35D41FE2-B563-11D2-B801-008048C36FE8}", "add handler", IMessageHandler, AddHandler),
        VX_BIND("{35D41FE2-B563-11D2-B801-008048C36FE8}", "remove handler", IMessageHandler, RemoveHandler),
        VX_BIND("{35D41FE2-B563-11D2-B801-008048C36FE8}", "set parent", IMessageHandler, SetParent),
        VX_BIND("{35D41FE2-B563-11D2-B801-008048C36FE8}", "get source", IMessageHandler, GetSource),
        VX_BIND("{35D41FE2-B563-11D2-B801-008048C36FE8}", "accepts", IMessageHandler, Accepts),

        VX_BIND("ICustomDocClass", "class id", ICustomDocClass, GetClassId),
        VX_BIND("ICustomDocClass", "class GUID", ICustomDocClass, GetCategory),
        VX_BIND("ICustomDocClass", "display name", ICustomDocClass, GetIdText),
        VX_BIND("ICustomDocClass", "is class", ICustomDocClass, IsCategory),
        VX_BIND("ICustomDocClass", "name", ICustomDocClass, GetName),
        VX_BIND("ICustomDocClass", "options", ICustomDocClass, GetOptions),
        VX_BIND("ICustomDocClass", "create document", ICustomDocClass, CreateDocument),
        VX_BIND("ICustomDocClass", "can create", ICustomDocClass, CanCreate),
        VX_BIND("ICustomDocClass", "insert commands", ICustomDocClass, InsertCommands),
        VX_BIND("ICustomDocClass", "initialise", ICustomDocClass, Initialise),
        VX_BIND("ICustomDocClass", "value", ICustomDocClass, GetValue),
        VX_BIND("ICustomDocClass", "register commands", ICustomDocClass, RegisterCommands),
        VX_BIND("ICustomDocument2", "name", ICustomDocument2, GetName),
        VX_BIND("ICustomDocument2", "close", ICustomDocument2, DisconnectSender),
        VX_BIND("ICustomDocument2", "flags", ICustomDocument2, GetFlags),
        VX_BIND("ICustomDocument2", "object", ICustomDocument2, GetChildObject),
        VX_BIND("ICustomDocument2", "set title", ICustomDocument2, SetTitle),
        VX_BIND("ICustomDocument2", "title", ICustomDocument2, GetTitle),
        VX_BIND("{D6F52E82-B34D-11D3-80C7-005004AD3C53}", "make document counterpart", IDocumentCounterpartFactory,
            CreateCounterpart),
        VX_BIND("{7B542012-6854-11D1-B2A7-00600894D72A}", "make class counterpart", IClassCounterpartFactory,
            CreateCounterpart),
        VX_BIND("{812082B6-B7F0-11D3-80C8-005004AD3C53}", "create host object for class", IHostClassFactory,
            CreateClassObject),
        VX_BIND("command registration", "add item", ICommandRegistration, AddCommand),
        VX_BIND(
            "{812082B1-B7F0-11D3-80C8-005004AD3C53}", "create group or separator", IHostCommandFactory, CreateGroup),
        VX_BIND("{812082B1-B7F0-11D3-80C8-005004AD3C53}", "create command", IHostCommandFactory, CreateCommand),
        VX_BIND("ICAFCommand", "set id", ICAFCommand, SetId),
        VX_BIND("ICAFCommand", "own id", ICAFCommand, GetId),
        VX_BIND("{5F2C4030-33A3-49D6-AC57-2548895C5F7F}", "set id", ICAFCommandId, SetId),
        VX_BIND("{2F2D19E9-687A-4664-BAC6-92610BD87F45}", "set attribute", ICAFCommandAttribute, SetAttribute),

        VX_BIND("{216EA591-42AF-11D2-B79C-008048C36FE8}", "class id", IDocViewClass, GetClassId),
        VX_BIND("{216EA591-42AF-11D2-B79C-008048C36FE8}", "category", IDocViewClass, GetCategory),
        VX_BIND("{216EA591-42AF-11D2-B79C-008048C36FE8}", "title", IDocViewClass, GetIdText),
        VX_BIND("{216EA591-42AF-11D2-B79C-008048C36FE8}", "is category", IDocViewClass, IsCategory),
        VX_BIND("{216EA591-42AF-11D2-B79C-008048C36FE8}", "name", IDocViewClass, GetName),
        VX_BIND("{216EA591-42AF-11D2-B79C-008048C36FE8}", "module instance", IDocViewClass, GetModuleInstance),
        VX_BIND("{216EA591-42AF-11D2-B79C-008048C36FE8}", "value", IDocViewClass, GetValue),
        VX_BIND("{216EA591-42AF-11D2-B79C-008048C36FE8}", "initialise", IDocViewClass, Initialise),
        VX_BIND("{216EA591-42AF-11D2-B79C-008048C36FE8}", "create view", IDocViewClass, CreateView),
        VX_BIND("{216EA591-42AF-11D2-B79C-008048C36FE8}", "required interfaces", IDocViewClass, GetRequiredInterfaces),
        VX_BIND("{216EA591-42AF-11D2-B79C-008048C36FE8}", "add view reference", IDocViewClass, AddViewRef),
        VX_BIND("{216EA591-42AF-11D2-B79C-008048C36FE8}", "release view reference", IDocViewClass, ReleaseViewRef),
        VX_BIND("{216EA591-42AF-11D2-B79C-008048C36FE8}", "view count", IDocViewClass, GetViewCount),
        VX_BIND("{216EA591-42AF-11D2-B79C-008048C36FE8}", "insert commands", IDocViewClass, InsertCommands),
        VX_BIND("{165E5211-D987-11D1-B2F2-00600894D72A}", "view opened", IViewClassLink, ViewInitialised),
        VX_BIND("{165E5211-D987-11D1-B2F2-00600894D72A}", "sixth operation", IViewClassLink, ClassInitialised),
        VX_BIND("IDocView2", "title", IDocView2, GetTitle),
        VX_BIND("IDocView2", "can close", IDocView2, CanClose),
        VX_BIND("IDocView2", "close", IDocView2, Close),
        VX_BIND("IDocView2", "set number A", IDocView2, SetNumberA),
        VX_BIND("IDocView2", "number A", IDocView2, GetNumberA),
        VX_BIND("IDocView2", "view id", IDocView2, GetViewId),
        VX_BIND("IDocView2", "attach to site", IDocView2, Initialise),
        VX_BIND("IDocView2", "class object", IDocView2, GetViewClass),
        VX_BIND("IDocView2", "view site", IDocView2, GetSite),
        VX_BIND("IDocView2", "number B", IDocView2, GetNumberB),
        VX_BIND("IDocView2", "set number B", IDocView2, SetNumberB),
        VX_BIND("{168D30B1-30B5-11D1-8CEB-00C0D1570D74}", "attach", IClientWindow, Attach),
        VX_BIND("{168D30B1-30B5-11D1-8CEB-00C0D1570D74}", "detach", IClientWindow, Detach),
        VX_BIND("{0AE13F60-6A62-11D3-80B3-005004AD3C53}", "next", IEnumInterface, Next),
        VX_BIND("{0AE13F60-6A62-11D3-80B3-005004AD3C53}", "skip", IEnumInterface, Skip),
        VX_BIND("{0AE13F60-6A62-11D3-80B3-005004AD3C53}", "reset", IEnumInterface, Reset),
        VX_BIND("{0AE13F60-6A62-11D3-80B3-005004AD3C53}", "clone", IEnumInterface, Clone),
        VX_BIND("view site", "frame holder", IViewSite, GetFrameHolder),
        VX_BIND("view site", "site object", IViewSite, GetSiteObject),
        VX_BIND("view site", "query close", IViewSite, QueryClose),
        VX_BIND("view site", "closed", IViewSite, ViewClosed),
        VX_BIND("view site", "initialised", IViewSite, ViewInitialised),
        VX_BIND("view frame", "can print", IViewFrame, CanPrint),
        VX_BIND("view frame", "view message", IViewFrame, ViewMessage),
        VX_BIND("host client", "parent window", IHostClient, GetParentWindow),
        VX_BIND("host client", "let go", IHostClient, LetGo),

        VX_BIND("message text writer", "write text", IMessageTextWriter, Write),
        VX_BIND("message text writer", "statement builder", IMessageTextWriter, GetStatementBuilder),
        VX_BIND("message text writer", "declaration builder", IMessageTextWriter, GetDeclarationBuilder),
        VX_BIND("message text writer", "value builder", IMessageTextWriter, GetValueBuilder),
        VX_BIND("message text writer", "current object text", IMessageTextWriter, GetObjectText),
        VX_BIND("statement builder", "start", IStatementBuilder, Begin),
        VX_BIND("statement builder", "add parameter", IStatementBuilder, AddParameter),
        VX_BIND("statement builder", "text", IStatementBuilder, GetText),
        VX_BIND("declaration builder", "name", IDeclarationBuilder, SetName),
        VX_BIND("declaration builder", "field", IDeclarationBuilder, AddField),
        VX_BIND("declaration builder", "text", IDeclarationBuilder, GetText),
        VX_BIND("value builder", "name", IValueBuilder, SetName),
        VX_BIND("value builder", "value", IValueBuilder, SetValue),
        VX_BIND("value builder", "text", IValueBuilder, GetText),
        VX_BIND("line sink", "line", IMessageLineSink, WriteLine),

        VX_BIND("{920CDDCC-3748-4EC1-83F8-59EFEE7ED007}", "create named channel", IChannelNames, CreateNamedChannel),
        VX_BIND("{920CDDCC-3748-4EC1-83F8-59EFEE7ED007}", "remove a name", IChannelNames, RemoveName),
        VX_BIND("{920CDDCC-3748-4EC1-83F8-59EFEE7ED007}", "look a name up", IChannelNames, LookUp),
        VX_BIND("{920CDDCC-3748-4EC1-83F8-59EFEE7ED007}", "name of a reference", IChannelNames, NameOf),
        VX_BIND("{920CDDCC-3748-4EC1-83F8-59EFEE7ED007}", "add a link item", IChannelNames, AddLinkItem),
        VX_BIND("{920CDDCC-3748-4EC1-83F8-59EFEE7ED007}", "read link item", IChannelNames, ReadLinkItem),
        VX_BIND("{920CDDCC-3748-4EC1-83F8-59EFEE7ED007}", "remove a link item", IChannelNames, RemoveLinkItem),
        VX_BIND("{920CDDCC-3748-4EC1-83F8-59EFEE7ED007}", "set a name's flag", IChannelNames, SetNameFlag),
        VX_BIND("{920CDDCC-3748-4EC1-83F8-59EFEE7ED007}", "read a name's flag", IChannelNames, GetNameFlag),
        VX_BIND("{C2406F50-F163-11D2-8098-00A0C9E26433}", "channel object", IChannelCollection, GetChannelObject),
        VX_BIND("{CA800C31-F889-11D3-80EE-00A0C9E26433}", "set settings", IChannelCalculation, SetSettings),
        VX_BIND("{CA800C31-F889-11D3-80EE-00A0C9E26433}", "detach", IChannelCalculation, Detach),
        VX_BIND("{CA800C31-F889-11D3-80EE-00A0C9E26433}", "class id", IChannelCalculation, GetClassId),
        VX_BIND("{CA800C32-F889-11D3-80EE-00A0C9E26433}", "attach", ICalculationClass, Attach),
        VX_BIND("{D78C7904-2F6F-4087-8543-8691558E2E22}", "set formula", IFormulaText, SetFormula),
        VX_BIND("{CD8A64F4-48D2-11D1-8D03-00C0D1570D74}", "selection", IHostDocumentData, GetSelection),
        VX_BIND("{CD8A64F4-48D2-11D1-8D03-00C0D1570D74}", "document", IHostDocumentData, GetDocument),
        VX_BIND("{CD8A64F4-48D2-11D1-8D03-00C0D1570D74}", "keyed object", IHostDocumentData, GetKeyedObject),
        VX_BIND("{E99E1950-6188-11D3-80B1-005004AD3C53}", "ticks", IViewRange, GetTicks),
        VX_BIND("{E99E1950-6188-11D3-80B1-005004AD3C53}", "scale", IViewRange, GetScale),

        VX_BIND("{48436189-60B9-47D1-A159-6BF8B43E294F}", "create enumerator", IEnumCreator, CreateEnumerator),
        VX_BIND("{532954A4-1807-428B-8A2B-8BB7282E74A6}", "set parameters", ICalcEnum, SetParams),
        VX_BIND("{532954A4-1807-428B-8A2B-8BB7282E74A6}", "start", ICalcEnum, Init),
        VX_BIND("{532954A4-1807-428B-8A2B-8BB7282E74A6}", "seek", ICalcEnum, Seek),
        VX_BIND("{532954A4-1807-428B-8A2B-8BB7282E74A6}", "stop", ICalcEnum, ClearSources),
        VX_BIND("{FCC78051-74C0-4E33-BDCA-8BDC0A6FCA9A}", "next", IEnumEventEx, Next),
        VX_BIND("{FCC78051-74C0-4E33-BDCA-8BDC0A6FCA9A}", "find", IEnumEventEx, Find),
        VX_BIND("{FCC78051-74C0-4E33-BDCA-8BDC0A6FCA9A}", "position", IEnumEventEx, GetPosition),
        VX_BIND("{FCC78051-74C0-4E33-BDCA-8BDC0A6FCA9A}", "clone", IEnumEventEx, Clone),
        VX_BIND("{FCC78051-74C0-4E33-BDCA-8BDC0A6FCA9A}", "record size", IEnumEventEx, GetRecordSize),
        VX_BIND("{FCC78051-74C0-4E33-BDCA-8BDC0A6FCA9A}", "event type id", IEnumEventEx, GetEventType),
        VX_BIND("{91BC9AF0-D20B-11D3-80E8-00A0C9E26433}", "register sink", IOnlineRegistry, AddSink),
        VX_BIND("{91BC9AF0-D20B-11D3-80E8-00A0C9E26433}", "remove sink", IOnlineRegistry, RemoveSink),
        VX_BIND("{0E338061-A23A-474C-8081-463357BE86C9}", "data", ISourceData, GetStream),
        VX_BIND("{0E338061-A23A-474C-8081-463357BE86C9}", "time base", ISourceData, GetTimeBase),
        VX_BIND("{C4AEA2A0-0F3D-11D4-80F2-00A0C9E26433}", "may sampling start", IOnlineDataSink, MaySamplingStart),
        VX_BIND("{C4AEA2A0-0F3D-11D4-80F2-00A0C9E26433}", "sampling finished", IOnlineDataSink, SamplingFinished),
        VX_BIND("{C4AEA2A0-0F3D-11D4-80F2-00A0C9E26433}", "record start", IOnlineDataSink, RecordStart),
        VX_BIND("{C4AEA2A0-0F3D-11D4-80F2-00A0C9E26433}", "record end", IOnlineDataSink, RecordEnd),
        VX_BIND("{C4AEA2A0-0F3D-11D4-80F2-00A0C9E26433}", "sampling end", IOnlineDataSink, SamplingEnd),
        VX_BIND("{C4AEA2A0-0F3D-11D4-80F2-00A0C9E26433}", "new data", IOnlineDataSink, NewData),

        VX_BIND("{4021A443-7899-11D4-8110-00A0C9E26433}", "channel setting", IDataPadFunction, GetChannelSetting),
        VX_BIND("{4021A443-7899-11D4-8110-00A0C9E26433}", "name", IDataPadFunction, GetName),
        VX_BIND("{4021A443-7899-11D4-8110-00A0C9E26433}", "unit text", IDataPadFunction, GetUnitText),
        VX_BIND("{4021A443-7899-11D4-8110-00A0C9E26433}", "evaluate", IDataPadFunction, Evaluate),
        VX_BIND("{4021A443-7899-11D4-8110-00A0C9E26433}", "copy result", IDataPadFunction, GetResult),
        VX_BIND("{4021A443-7899-11D4-8110-00A0C9E26433}", "clear result", IDataPadFunction, ClearResult),
        VX_BIND("{4021A443-7899-11D4-8110-00A0C9E26433}", "release sources", IDataPadFunction, ReleaseSources),
        VX_BIND("{4021A443-7899-11D4-8110-00A0C9E26433}", "group id", IDataPadFunction, GetGroupId),
        VX_BIND("{4021A443-7899-11D4-8110-00A0C9E26433}", "class id", IDataPadFunction, GetClassId),
        VX_BIND("{4021A443-7899-11D4-8110-00A0C9E26433}", "class object", IDataPadFunction, GetClassObject),
        VX_BIND("{4021A443-7899-11D4-8110-00A0C9E26433}", "value text", IDataPadFunction, GetValueText),
        VX_BIND("{4F494211-007B-43D4-8E02-384898BAC8EC}", "set data access", IKELDataFunction, SetDataAccess),
        VX_BIND("{4F494211-007B-43D4-8E02-384898BAC8EC}", "set channels", IKELDataFunction, SetChannels),
        VX_BIND("{4F494211-007B-43D4-8E02-384898BAC8EC}", "set range", IKELDataFunction, SetRange),
        VX_BIND("{4F494211-007B-43D4-8E02-384898BAC8EC}", "set position", IKELDataFunction, SetPosition),
        VX_BIND("{4F494211-007B-43D4-8E02-384898BAC8EC}", "get value", IKELDataFunction, GetValue),
        VX_BIND("{4F494211-007B-43D4-8E02-384898BAC8EC}", "set abort", IKELDataFunction, SetAbort),
        VX_BIND("{4F494211-007B-43D4-8E02-384898BAC8EC}", "channel setting", IKELDataFunction, GetChannelSetting),
        VX_BIND("{4F494211-007B-43D4-8E02-384898BAC8EC}", "name", IKELDataFunction, GetName),
        VX_BIND("{4F494211-007B-43D4-8E02-384898BAC8EC}", "unit text", IKELDataFunction, GetUnitText),
        VX_BIND("{4F494211-007B-43D4-8E02-384898BAC8EC}", "copy result", IKELDataFunction, GetResult),
        VX_BIND("{4F494211-007B-43D4-8E02-384898BAC8EC}", "clear result", IKELDataFunction, ClearResult),
        VX_BIND("{4F494211-007B-43D4-8E02-384898BAC8EC}", "detach", IKELDataFunction, Detach),
        VX_BIND("{4F494211-007B-43D4-8E02-384898BAC8EC}", "group id", IKELDataFunction, GetGroupId),
        VX_BIND("{4F494211-007B-43D4-8E02-384898BAC8EC}", "class id", IKELDataFunction, GetClassId),
        VX_BIND("{4F494211-007B-43D4-8E02-384898BAC8EC}", "format text", IKELDataFunction, GetFormatText),
        VX_BIND("{B5FACEB6-192E-4804-9F80-72ED8E4E6C96}", "class id", IDataPadFunctionClass2, GetClassId),
        VX_BIND("{B5FACEB6-192E-4804-9F80-72ED8E4E6C96}", "category", IDataPadFunctionClass2, GetCategory),
        VX_BIND("{B5FACEB6-192E-4804-9F80-72ED8E4E6C96}", "id text", IDataPadFunctionClass2, GetIdText),
        VX_BIND("{B5FACEB6-192E-4804-9F80-72ED8E4E6C96}", "is category", IDataPadFunctionClass2, IsCategory),
        VX_BIND("{B5FACEB6-192E-4804-9F80-72ED8E4E6C96}", "group name", IDataPadFunctionClass2, GetGroupName),
        VX_BIND("{B5FACEB6-192E-4804-9F80-72ED8E4E6C96}", "group number", IDataPadFunctionClass2, GetGroupNumber),
        VX_BIND("{B5FACEB6-192E-4804-9F80-72ED8E4E6C96}", "display name", IDataPadFunctionClass2, GetDisplayName),
        VX_BIND(
            "{B5FACEB6-192E-4804-9F80-72ED8E4E6C96}", "descriptor value", IDataPadFunctionClass2, GetDescriptorValue),
        VX_BIND("{B5FACEB6-192E-4804-9F80-72ED8E4E6C96}", "description", IDataPadFunctionClass2, GetDescription),
        VX_BIND("{B5FACEB6-192E-4804-9F80-72ED8E4E6C96}", "flags", IDataPadFunctionClass2, GetFlags),
        VX_BIND("{B5FACEB6-192E-4804-9F80-72ED8E4E6C96}", "aux object", IDataPadFunctionClass2, GetAuxObject),
        VX_BIND("{B5FACEB6-192E-4804-9F80-72ED8E4E6C96}", "create aux", IDataPadFunctionClass2, CreateAux),
        VX_BIND("{B5FACEB6-192E-4804-9F80-72ED8E4E6C96}", "create function", IDataPadFunctionClass2, CreateFunction),
        VX_BIND("{B5FACEB6-192E-4804-9F80-72ED8E4E6C96}", "create function 2", IDataPadFunctionClass2, CreateFunction2),
        VX_BIND("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}", "channel setting", IRecordData, GetChannelSetting),
        VX_BIND("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}", "end position", IRecordData, GetEndPosition),
        VX_BIND("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}", "text", IRecordData, GetText),
        VX_BIND("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}", "record start time", IRecordData, GetStartTime),
        VX_BIND("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}", "data tick", IRecordData, GetDataTick),
        VX_BIND("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}", "next data tick", IRecordData, GetNextDataTick),
        VX_BIND("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}", "display settings", IRecordData, GetDisplaySettings),
        VX_BIND("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}", "source descriptor", IRecordData, GetSourceDescriptor),

        VX_BIND("{2EC7CEA3-1D34-11D2-B333-008048C36FE8}", "class id", ICalcEnumClass2, GetClassId),
        VX_BIND("{2EC7CEA3-1D34-11D2-B333-008048C36FE8}", "family id", ICalcEnumClass2, GetCategory),
        VX_BIND("{2EC7CEA3-1D34-11D2-B333-008048C36FE8}", "name as host string", ICalcEnumClass2, GetIdText),
        VX_BIND("{2EC7CEA3-1D34-11D2-B333-008048C36FE8}", "is family", ICalcEnumClass2, IsCategory),
        VX_BIND("{2EC7CEA3-1D34-11D2-B333-008048C36FE8}", "name", ICalcEnumClass2, GetNameString),
        VX_BIND("{2EC7CEA3-1D34-11D2-B333-008048C36FE8}", "description", ICalcEnumClass2, GetDescription),
        VX_BIND("{2EC7CEA3-1D34-11D2-B333-008048C36FE8}", "word", ICalcEnumClass2, GetDescriptorWord),
        VX_BIND("{2EC7CEA3-1D34-11D2-B333-008048C36FE8}", "not implemented", ICalcEnumClass2, GetAuxObject),
        VX_BIND("{2EC7CEA3-1D34-11D2-B333-008048C36FE8}", "create instance", ICalcEnumClass2, CreateInstance),
        VX_BIND("{2EC7CEA3-1D34-11D2-B333-008048C36FE8}", "create aggregated", ICalcEnumClass2, CreateAggregated),

        VX_BIND("{2CA4E021-3F50-11D1-9980-00C0DF492697}", "info", IVarnComment, GetInfo),
        VX_BIND("{2CA4E021-3F50-11D1-9980-00C0DF492697}", "kind", IVarnComment, GetKind),
        VX_BIND("{2CA4E021-3F50-11D1-9980-00C0DF492697}", "channel", IVarnComment, GetChannel),
        VX_BIND("{2CA4E021-3F50-11D1-9980-00C0DF492697}", "draw", IVarnComment, Draw),
        VX_BIND("{2CA4E021-3F50-11D1-9980-00C0DF492697}", "hit test", IVarnComment, HitTest),
        VX_BIND("{2CA4E021-3F50-11D1-9980-00C0DF492697}", "highlight", IVarnComment, Highlight),
        VX_BIND("{2CA4E021-3F50-11D1-9980-00C0DF492697}", "set text", IVarnComment, SetText),
        VX_BIND("{2CA4E021-3F50-11D1-9980-00C0DF492697}", "display info", IVarnComment, GetDisplayInfo),
        VX_BIND("{2CA4E021-3F50-11D1-9980-00C0DF492697}", "is not less", IVarnComment, IsNotLess),
        VX_BIND("{2CA4E021-3F50-11D1-9980-00C0DF492697}", "is different", IVarnComment, IsDifferent),
        VX_BIND("{2CA4E021-3F50-11D1-9980-00C0DF492697}", "absolute offset", IVarnComment, GetAbsoluteOffset),
        VX_BIND("{2CA4E021-3F50-11D1-9980-00C0DF492697}", "absolute position", IVarnComment, GetAbsolutePosition),
        VX_BIND("{2CA4E021-3F50-11D1-9980-00C0DF492697}", "animate shape", IVarnComment, AnimateShape),
        VX_BIND("{2CA4E021-3F50-11D1-9980-00C0DF492697}", "fill colour", IVarnComment, GetFillColour),
        VX_BIND("{2CA4E021-3F50-11D1-9980-00C0DF492697}", "marker rectangle", IVarnComment, GetMarkerRect),
        VX_BIND("{2DE99796-4D8F-4666-97C0-4F6F7203229E}", "colour", IEventDrawPolicy, GetColour),

        VX_BIND("{B43836B3-BDA6-4F14-8DB2-754731A027BE}", "background", IChannelDrawSettings, GetBackground),
        VX_BIND("{B43836B3-BDA6-4F14-8DB2-754731A027BE}", "record-start marker", IChannelDrawSettings,
            GetRecordStartMarker),
        VX_BIND("{B43836B3-BDA6-4F14-8DB2-754731A027BE}", "pen width", IChannelDrawSettings, GetPenWidth),
        VX_BIND("{B43836B3-BDA6-4F14-8DB2-754731A027BE}", "trace style", IChannelDrawSettings, GetTraceStyle),
        VX_BIND("{B43836B3-BDA6-4F14-8DB2-754731A027BE}", "trace colour", IChannelDrawSettings, GetTraceColour),
        VX_BIND("{EBAD47D2-A398-11D3-80C0-005004AD3C53}", "scale window", IScaleFactory, CreateScaleWindow),
        VX_BIND("{EBAD47D2-A398-11D3-80C0-005004AD3C53}", "window-less scale", IScaleFactory, CreateWindowlessScale),
        VX_BIND("{53E49453-8EE6-11D2-8211-00C0DFE13362}", "can sample", IRecordingSink, CanSample),
        VX_BIND("{53E49453-8EE6-11D2-8211-00C0DFE13362}", "begin", IRecordingSink, PrepareRecord),
        VX_BIND("{53E49453-8EE6-11D2-8211-00C0DFE13362}", "start record", IRecordingSink, StartRecord),
        VX_BIND("{53E49453-8EE6-11D2-8211-00C0DFE13362}", "commit", IRecordingSink, CommitTicks),
        VX_BIND("{53E49453-8EE6-11D2-8211-00C0DFE13362}", "end record", IRecordingSink, EndRecord),
        VX_BIND("{53E49453-8EE6-11D2-8211-00C0DFE13362}", "close", IRecordingSink, CloseRecord),
        VX_BIND("{53E49453-8EE6-11D2-8211-00C0DFE13362}", "announce channel", IRecordingSink, AnnounceChannel),

        VX_BIND("{0CE37F3A-2CFE-4A62-8400-90D30AA3B6AB}", "preview source", IChannelSettingsService, GetPreviewSource),
        VX_BIND("{233AAE46-3878-4916-9773-1B2C3AAF1FA4}", "second size", IPreviewHostObject, GetSecondSize),
        VX_BIND("{233AAE46-3878-4916-9773-1B2C3AAF1FA4}", "first size", IPreviewHostObject, GetFirstSize),
        VX_BIND("{233AAE46-3878-4916-9773-1B2C3AAF1FA4}", "third size", IPreviewHostObject, GetThirdSize),
        VX_BIND("{233AAE46-3878-4916-9773-1B2C3AAF1FA4}", "display value", IPreviewHostObject, GetDisplayValue),
        VX_BIND("{233AAE46-3878-4916-9773-1B2C3AAF1FA4}", "channel settings", IPreviewHostObject, GetChannelSettings),
        VX_BIND("{233AAE46-3878-4916-9773-1B2C3AAF1FA4}", "sampling devices", IPreviewHostObject, GetSamplingDevices),
        VX_BIND("{E49CB4FC-9F6D-4CC3-A2F3-3F66300ED8A6}", "count", ISamplingDeviceList, GetCount),
        VX_BIND("{E49CB4FC-9F6D-4CC3-A2F3-3F66300ED8A6}", "source", ISamplingDeviceList, GetSource),
        VX_BIND("{E49CB4FC-9F6D-4CC3-A2F3-3F66300ED8A6}", "busy", ISamplingDeviceList, GetBusy),
        VX_BIND("{46993EE7-9BB8-42E0-BAD0-55CFB4BEC235}", "number", IChannelDisplaySettings, GetNumber),
        VX_BIND("{46993EE7-9BB8-42E0-BAD0-55CFB4BEC235}", "text", IChannelDisplaySettings, GetText),
        VX_BIND("{4EBE8A1C-A218-4A6C-A970-12116A1A59BC}", "colour", IColourService, GetColour),
        VX_BIND("{61E90691-D087-4454-A234-A132834C7D1C}", "document", IViewDocumentSource, GetViewDocument),
    };
    // The vector is const and never changed after initialisation, so the returned reference, and
    // any pointer to one of its entries, stays valid until the program ends.
    return bindings;
}

#undef VX_BIND

} // namespace

// Gives callers the whole table, in declaration order, without letting them change it or see the
// macro that built it.
const std::vector<Binding>& Bindings()
{
    // Delegates to All so that this function and BindingOf read the same single static table
    // instead of each holding a copy.
    return All();
}

// Finds the entry for one interface key and one operation name by exact, case-sensitive comparison
// of both strings. For example, BindingOf("view frame", "can print") gives the entry bound to
// IViewFrame::CanPrint, while BindingOf("view frame", "Can Print") or BindingOf("view site", "can
// print") gives nullptr. The key must be written exactly as in the table, braces included for GUID
// keys.
const Binding* BindingOf(const std::string& interface, const std::string& operation)
{
    // Walks the table from the start, so each lookup costs time in proportion to its length. If a
    // pair were listed twice, the entry listed first would be returned and the later one would
    // never be found.
    for (const Binding& b : All())
        if (interface == b.interface && operation == b.operation)
            return &b;
    // No entry matched both strings. The caller gets a null pointer rather than an exception and
    // has to check it before dereferencing.
    return nullptr;
}

} // namespace vx::contract
