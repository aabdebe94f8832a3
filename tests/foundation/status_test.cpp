// Statuses: the status tests, the throw-all-errors rule, assertions and
// message texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "folio/os.h"
#include "kvtest.h"
#include "testobjects.h"

using foundation::GlobalThrowAll;
using foundation::ThrownBy;

namespace {

// Reads the message of a status. The buffer starts filled with 0x7F bytes, so a terminator that
// was not written shows up: strlen then runs through the filler to the string's own end and no
// longer matches the returned length, which counts the characters without the terminator.
// Returning the C string cuts off the filler. The check is an EXPECT because gtest's ASSERT macros
// need a function that returns void.
std::string Text(KVSTATUS s, uint32_t size = 512) {
    std::string buffer(size, '\x7F');
    uint32_t length = KVGetErrorMessageText(s, &buffer[0], size);
    EXPECT_EQ(length, std::strlen(buffer.c_str()));
    return buffer.c_str();
}

// The tail of a numbered fallback text, after the words Error code and the status in hexadecimal.
// The same wording stands in the table row of 0xC0000002 and in CutToBufferSize, so the three
// change together.
const char kNoText[] = "(no error message available)";

// Every status of the library with its message, as the message table states
// them (typos, tabs and trailing blanks included).
struct Message {
    KVSTATUS status;
    // Must stay shorter than 512 characters: EveryTableText reads it through Text's default
    // buffer, and a longer message would come back cut.
    const char *text;
};
// The rows stand in the order of their low 16 bits, without gaps or repeats, as EveryTableText
// compares them with a running index. The numbering goes on across the change from errors to
// warnings: 0xC0000131 is followed by 0xD0000132. The last row, 0xD0000153, is entry 339. A row
// added at the end also changes the final count in that test and the use of 0xC0000154 in
// StatusesWithoutText.
const Message kMessages[] = {
    {0xC0000001, "Assertion failed"},
    {0xC0000002, "(no error message available)"},
    {0xC0000003, "No match found"},
    {0xC0000004, "Function has not been implemented"},
    {0xC0000005, "Function or type no longer supported"},
    {0xC0000006, "This function is inappropriate for this object"},
    {0xC0000007, "This function should not be called in this situation"},
    {0xC0000008, "unexpected() function called"},
    {0xC0000009, "terminate() function called"},
    {0xC000000A, "API program is incompatible with this version of the API library"},
    {0xC000000B, "Folio session has not been initialized"},
    {0xC000000C, "Folio session has already been initialized"},
    {0xC000000D, "Cannot initialize a new Folio session after calling Term"},
    {0xC000000E, "The FOLIO.INI file cannot be found on the search path (PATH)"},
    {0xC000000F, "LogEntry object is invalid"},
    {0xC0000010, "Folio Addin has already been initialized"},
    {0xC0000011, "An invalid Addin Status Line ID has been passed in"},
    {0xC0000012, "Cannot delete the default status line for this Addin"},
    {0xC0000013, "Object not in object list"},
    {0xC0000014, "KVSortedObjectList::AddObject requires sort key"},
    {0xC0000015, "Object already in object list"},
    {0xC0000016, "Object must be on heap to be added to object list"},
    {0xC0000017, "Expected data was not found"},
    {0xC0000018, "The current platform is not supported."},
    {0xC0000019, "Null pointer or invalid object passed to function"},
    {0xC000001A, "Argument passed to function cannot be NULL; initialize it first"},
    {0xC000001B, "Invalid parameter passed to function"},
    {0xC000001C, "Function parameter is out of range"},
    {0xC000001D, "Array subscript is out of range"},
    {0xC000001E, "Object passed to function must be open"},
    {0xC000001F, "Object has already been closed"},
    {0xC0000020, "Object has not been initialized"},
    {0xC0000021, "Uninitialized object passed to function"},
    {0xC0000022, "Object must have a name"},
    {0xC0000023, "Couldn't perform conversion"},
    {0xC0000024, "Cannot insert this type into this object"},
    {0xC0000025, "Object is not of correct type"},
    {0xC0000026, "Object or data is corrupted"},
    {0xC0000027, "Null string passed to function"},
    {0xC0000028, "String length exceeds maximum allowed for this function"},
    {0xC0000029, "Error encountered while using KVL to determine string size"},
    {0xC000002A, "Invalid universal ID string"},
    {0xC000002B, "Insufficient memory"},
    {0xC000002C, "The memory allocated for the output parameter is too small"},
    {0xC000002D, "Memory for this object has already been allocated"},
    {0xC000002E, "Cannot allocate memory while KVDeleteAllObjects executes"},
    {0xC000002F, "KVDelete: memory block not allocated by KVNew"},
    {0xC0000030, "Memory initialization error: unable to create mutex"},
    {0xC0000031, "Memory allocation error: unable to obtain mutex"},
    {0xC0000032, "Memory initialization error: unable to obtain thread-local storage"},
    {0xC0000033, "Invalid or missing database pathname"},
    {0xC0000034, "Unable to perform operation due to unopened database"},
    {0xC0000035, "Specified note(s) and note array must be in the same database"},
    {0xC0000036, "Database pathname is a directory"},
    {0xC0000037, "Database is not a design template"},
    {0xC0000038, "Cannot create database: the specified pathname already exists"},
    {0xC0000039, "Cannot create ACL in new database"},
    {0xC000003A, "Can only get one KVACL object"},
    {0xC000003B, "ACL must be open in order to use this function"},
    {0xC000003C, "Invalid role character"},
    {0xC000003D, "Cannot change default ACL entry name"},
    {0xC000003E, "The note already exists in the database"},
    {0xC000003F, "Unable to create new note"},
    {0xC0000040, "Unable to perform operation due to unopened note"},
    {0xC0000041, "Cannot add new note without saving it first"},
    {0xC0000042, "Incorrect note type specified"},
    {0xC0000043, "Unable to calculate note size"},
    {0xC0000044, "Function invalid for items in a note"},
    {0xC0000045, "Item is uninitialized, possibly because the note containing the item has been closed"},
    {0xC0000046, "Item already exists in the note"},
    {0xC0000047, "Incorrect item type specified"},
    {0xC0000048, "Offset is beyond the range of the item"},
    {0xC0000049, "Couldn't convert date or time"},
    {0xC000004A, "Couldn't adjust date or time"},
    {0xC000004B, "This operation cannot be performed on a special date/time value"},
    {0xC000004C, "This operation cannot be performed on the result of a full-text search"},
    {0xC000004D, "This operation cannot be performed on an item that is not in a note"},
    {0xC000004E,
     "Cannot insert the specified KVDatetimes object at the specified position; use Append instead"},
    {0xC000004F, "The KVDatetimes entry at the specified position cannot be a date/time range"},
    {0xC0000050, "The KVDatetimes entry at the specified position must be a date/time range"},
    {0xC0000051, "Item does not exist in the note"},
    {0xC0000052, "Note name is too long or cascades too many levels"},
    {0xC0000053, "Unable to create item in the note"},
    {0xC0000054, "Unable to retrieve item from the note"},
    {0xC0000055, "Note must have a valid name before it can be saved"},
    {0xC0000056, "Names may not end with the '\\' symbol"},
    {0xC0000057, "Cannot locate mail database"},
    {0xC0000058, "Document's database is not the user's mail file"},
    {0xC0000059, "Can't make response document, parent's database doesn't match the doc's"},
    {0xC000005A, "Server mail function not supported"},
    {0xC000005B, "Invalid mail message"},
    {0xC000005C, "Prevent copying function enabled, can't copy message"},
    {0xC000005D, "Unsupported event for design note of this type"},
    {0xC000005E, "Invalid BMP format"},
    {0xC000005F, "Unsupported BMP format"},
    {0xC0000060, "BMP image is not supported by this function on the current platform"},
    {0xC0000061, "Attempt to insert image resource from another database"},
    {0xC0000062, "Invalid view or folder"},
    {0xC0000063, "Invalid calendar view or folder"},
    {0xC0000064, "Error initializing view or folder data"},
    {0xC0000065, "Empty array, view/folder, or navigator passed to function"},
    {0xC0000066, "View or folder must be saved before accessing entries"},
    {0xC0000067, "View or folder must be open in order to use this function"},
    {0xC0000068, "Object is not associated with this view or folder"},
    {0xC0000069, "Unsupported view or folder version"},
    {0xC000006A, "Unable to read view or folder design information"},
    {0xC000006B, "Design object already exists for this view or folder"},
    {0xC000006C, "No collection open for this view, folder, or navigator"},
    {0xC000006D, "KVVFFindKeys object already has maximum number of keys"},
    {0xC000006E, "KVVFFindKeys ITEM_TABLE exceeds maximum size"},
    {0xC000006F, "This operation requires the KVViewFolder::Open KVVFOPENFLAGS_USE_UNREAD_LIST flag"},
    {0xC0000070, "Cannot add the requested number of columns"},
    {0xC0000071, "This operation cannot be performed on a navigator obtained using FTSearch or Find"},
    {0xC0000072, "Cannot delete category or total entry"},
    {0xC0000073, "Cannot get document for category or total entry"},
    {0xC0000074, "No entries in this view, folder, or navigator"},
    {0xC0000075, "Cannot create view or folder entry"},
    {0xC0000076, "Cannot delete entries that do not belong to this navigator"},
    {0xC0000077, "KVVFEntry::operator[]: cannot translate special @function value"},
    {0xC0000078, "KVVFEntry::operator[]: cannot evaluate column formula"},
    {0xC0000079, "Unexpected VIXReadEntries failure"},
    {0xC000007A, "View or folder name (including alias) is too long"},
    {0xC000007B, "A view or folder with the specified name and sharing option already exists"},
    {0xC000007C, "This operation can only be performed on a folder"},
    {0xC000007D, "This operation cannot be performed on a folder"},
    {0xC000007E, "This operation can only be performed on a calendar view or folder"},
    {0xC000007F, "This operation cannot be performed on a calendar view or folder"},
    {0xC0000080, "This operation is not supported with the KVVFOPENFLAGS_DESIGN_ONLY flag"},
    {0xC0000081, "Starting and ending time slot hours overlap"},
    {0xC0000082, "Secondary sort column cannot be the current column"},
    {0xC0000083, "No columns available to use as secondary sort column"},
    {0xC0000084, "KVVFColumn::SetHeadingSortViewFolder: cannot specify the current view or folder"},
    {0xC0000085, "View or folder must have a valid name before it can be saved"},
    {0xC0000086, "Cannot change column's internal name if value is based on field name"},
    {0xC0000087, "Cannot create view or folder collection because KVVFOPENFLAGS_NO_CREATE was specified"},
    {0xC0000088, "Find: number of search keys exceeds number of indexed columns"},
    {0xC0000089, "Property is invalid for non-categorized views"},
    {0xC000008A, "Non-empty Authors list should be specified if not all authors are allowed"},
    {0xC000008B, "Non-empty Readers list should be specified if not all readers are allowed"},
    {0xC000008C, "Form must have a valid name before it can be saved"},
    {0xC000008D, "Unable to perform operation due to unopened form"},
    {0xC000008E, "Form name (including alias) is too long"},
    {0xC000008F, "A form with the specified name already exists"},
    {0xC0000090, "This operation can only be performed on a form, subform, or page note"},
    {0xC0000091, "A form field with this name is already a member of the form"},
    {0xC0000092, "Illegal characters in the field name"},
    {0xC0000093, "Object, created with Folio 4.6 and above, was edited with Folio 4.5, or lower"},
    {0xC0000094, "No formula specified for computed field"},
    {0xC0000095, "Field is too large"},
    {0xC0000096, "Field does not contain a formula for choices"},
    {0xC0000097, "Field does not contain a list for choices"},
    {0xC0000098, "Database contains more than one form with the specified name"},
    {0xC0000099, "Field of this type does not allow to set its size"},
    {0xC000009A, "Field of this type does not allow to set its width in percentage"},
    {0xC000009B, "Field of this type does not allow to set dynamic height"},
    {0xC000009C, "Field of this type does not allow to change its style"},
    {0xC000009D, "Field of this type does not have specified feature"},
    {0xC000009E, "Database link is not allowed in a frame"},
    {0xC000009F, "Last frame can not be removed from a frameset"},
    {0xC00000A0, "Rich text containing fields, shared fields, \t\t  subforms, and some of the embedded "
                 "controls \t\t  can not be inserted into a page"},
    {0xC00000A1, "Script library with the specified name and type already exists"},
    {0xC00000A2, "The script library type is inappropriate"},
    {0xC00000A3, "Subform must have a valid name before it can be saved"},
    {0xC00000A4, "A subform with the specified name already exists in the rich text"},
    {0xC00000A5, "Cannot insert an object of this type into a subform"},
    {0xC00000A6, "The subform must be contained by a database"},
    {0xC00000A7, "Cannot locate subform note"},
    {0xC00000A8, "Subform name (including alias) is too long"},
    {0xC00000A9, "Database contains more than one subform with the specified name"},
    {0xC00000AA, "Shared field with this name already exists in database"},
    {0xC00000AB, "Attempt to insert shared field from another database"},
    {0xC00000AC, "Specified shared field does not exist in the database"},
    {0xC00000AD, "Agent must be open in order to use this function"},
    {0xC00000AE, "The agent type is inappropriate"},
    {0xC00000AF, "Agent must have a name"},
    {0xC00000B0, "Agent name is too long"},
    {0xC00000B1, "Agent already initialized"},
    {0xC00000B2, "Agent was not initialized"},
    {0xC00000B3, "Unable to retrieve run data for the agent"},
    {0xC00000B4, "An agent with the specified name already exists"},
    {0xC00000B5, "Synchronized new mail agent can not be private"},
    {0xC00000B6, "Only one synchronized new mail agent may be enabled at a time"},
    {0xC00000B7, "Java code is missing"},
    {0xC00000B8, "This function is not supported for the Folio releases prior to R4.6"},
    {0xC00000B9, "Specified java file is not listed in the agent note"},
    {0xC00000BA, "Specified in search folder does not exist in the database"},
    {0xC00000BB, "Specified 'Fields In Form' search is invalid"},
    {0xC00000BC, "Specified 'By Form Used' search is invalid"},
    {0xC00000BD, "An empty richtext object is expected"},
    {0xC00000BE, "A different rich text type is expected"},
    {0xC00000BF, "Rich text object is invalid"},
    {0xC00000C0, "Selection of rich text is invalid"},
    {0xC00000C1, "Rich text hotspot cannot contain tables, sections, or other hotspots"},
    {0xC00000C2, "This action is not supported in hotspots"},
    {0xC00000C3, "Graphic rich text object is invalid"},
    {0xC00000C4, "Cannot add a child to a richtext element"},
    {0xC00000C5, "Users cannot access rich text characters directly"},
    {0xC00000C6, "Rich text object is not member of container"},
    {0xC00000C7, "Rich text object is already a member of container"},
    {0xC00000C8, "Rich text parser stack overflow"},
    {0xC00000C9, "Rich text parser stack is empty"},
    {0xC00000CA, "Rich text parser stack is invalid"},
    {0xC00000CB, "Rich Text Parser encountered corrupted CD Graphic collection"},
    {0xC00000CC, "Cannot use KVCompositeData to manipulate the given CD Record type"},
    {0xC00000CD, "Cannot create new attachment from an attachment that is signed"},
    {0xC00000CE, "Cannot create new attachment"},
    {0xC00000CF, "Cannot create an attachment or embedded object without a note"},
    {0xC00000D0, "Cannot create new attachment from uninitialized argument"},
    {0xC00000D1, "Rich text cursor is invalid"},
    {0xC00000D2, "Cursor arguments are incorrect; start cursor is after end cursor"},
    {0xC00000D3, "Cursor does not have a parent container; it is invalid"},
    {0xC00000D4, "Cannot convert nulls in stylized text to new paragraphs"},
    {0xC00000D5, "Rich text paragraph margin or indentation is invalid"},
    {0xC00000D6, "The tab array is already full"},
    {0xC00000D7, "Error creating KVFontStyle object"},
    {0xC00000D8, "Too many fonts in the font table"},
    {0xC00000D9, "You must have at least one font in the font table"},
    {0xC00000DA, "Cannot set font style to Folio standard name but non-default pitch or family"},
    {0xC00000DB, "The specified face already exists in the font table"},
    {0xC00000DC, "Colors are not in index"},
    {0xC00000DD, "The type of this button is unknown"},
    {0xC00000DE, "Anchor link data is inconsistent"},
    {0xC00000DF, "Anchor location is not in a rich text item"},
    {0xC00000E0, "The link is not an anchor link"},
    {0xC00000E1, "The type of this active object is unknown"},
    {0xC00000E2, "Cannot initialize rich text;  item may be truncated"},
    {0xC00000E3, "KVStylizedText object cannot exceed 40 KB"},
    {0xC00000E4, "The border type of this object is unknown"},
    {0xC00000E5, "Can not determin the object type"},
    {0xC00000E6, "Operation on composite data array failed"},
    {0xC00000E7, "No gradient color present"},
    {0xC00000E8, "No URL Formula present"},
    {0xC00000E9, "Unknown rich text field value"},
    {0xC00000EA, "Input object is not a table"},
    {0xC00000EB, "Left margin cannot be greater than right margin"},
    {0xC00000EC, "Table cannot be wider than 22.75 inches"},
    {0xC00000ED, "Column width cannot exceed table width"},
    {0xC00000EE,
     "Column width cannot be greater than current table width - minimum width for remaining cells"},
    {0xC00000EF, "Column width is too small"},
    {0xC00000F0, "Fractional width exceeds maximum of 20 inches"},
    {0xC00000F1, "Cannot insert/append zero rows or columns"},
    {0xC00000F2, "Count plus exisiting rows exceeds max rows of 255"},
    {0xC00000F3, "A table can have a maximum of 255 rows; number input exceeds this maximum"},
    {0xC00000F4, "Count plus exisiting columns exceeds max columns of 64"},
    {0xC00000F5, "A table can have a maximum of 64 columns; number input exceeds this maximum"},
    {0xC00000F6, "Row position is out of range"},
    {0xC00000F7, "Column position is out of range"},
    {0xC00000F8, "Cannot delete all rows or columns; table requires 1 row and column"},
    {0xC00000F9, "Starting position plus count is greater than rows/columns in table"},
    {0xC00000FA, "Cannot append to a table; use table cells or the cursor to insert items in cells"},
    {0xC00000FB, "Table cell used as input must be a valid cell in table"},
    {0xC00000FC, "Object is not a table cell; cannot assign, copy, etc."},
    {0xC00000FD, "Table cell input must belong to this table"},
    {0xC00000FE, "First child containing cursor in table must be a table cell; object corrupt"},
    {0xC00000FF, "A table cell must have a table as a parent; this is invalid rich text"},
    {0xC0000100, "A table cell can have a maximum border width of 10; number inout exceeds maximum"},
    {0xC0000101, "Cell spacing exceeds maximum allowable"},
    {0xC0000102, "All table cells must contain at least one PAB REFERENCE; invalid rich text"},
    {0xC0000103, "Rich Text Parser encountered corrupted table CD collection"},
    {0xC0000104, "Invalid cell transition effect"},
    {0xC0000105, "A solid cell background (e.g. color) is needed."},
    {0xC0000106, "The current table format is not valid or doesn't support \t\t such action."},
    {0xC0000107, "Table is not named"},
    {0xC0000108, "Table has no selection formula"},
    {0xC0000109, "Table has no selection string"},
    {0xC000010A, "Merge regions overlap"},
    {0xC000010B, "No background image for this table cell"},
    {0xC000010C, "No background image placement for this table cell"},
    {0xC000010D, "Background image name is a formula"},
    {0xC000010E, "Background image name is a string"},
    {0xC000010F, "Cannot merge fixed-width columns"},
    {0xC0000110, "Invalid file mode"},
    {0xC0000111, "Error getting file's offset"},
    {0xC0000112, "Error setting file's offset"},
    {0xC0000113, "Error removing a file"},
    {0xC0000114, "Error creating a new file"},
    {0xC0000115, "Error writing to file"},
    {0xC0000116, "Error reading from file"},
    {0xC0000117, "Error closing file"},
    {0xC0000118, "Error opening file"},
    {0xC0000119, "The FileList exceeds the max length in KVReplicationOptions"},
    {0xC000011A, "Required import file name is missing"},
    {0xC000011B, "Required export file name is missing"},
    {0xC000011C, "Can't find any import dll that supports the input file format"},
    {0xC000011D, "Can't find any export dll that supports the input file format"},
    {0xC000011E, "This file format is not currently supported"},
    {0xC000011F, "Incompatible OLE object storage version number"},
    {0xC0000120, "OLE object is already open"},
    {0xC0000121, "OLE object is not open"},
    {0xC0000122, "OLE object page index is invalid"},
    {0xC0000123, "Cannot open OLE object"},
    {0xC0000124, "Copy of OLE object failed"},
    {0xC0000125, "Embedded OLE object must be in a note"},
    {0xC0000126, "OLE object is invalid"},
    {0xC0000127, "Date range must start and end on the same day"},
    {0xC0000128, "Any is not a valid event type for this method"},
    {0xC0000129, "You can only set attendees for meetings"},
    {0xC000012A, "No action operator is available"},
    {0xC000012B, "No search operator is available"},
    {0xC000012C, "Record size exceeds 64k limit"},
    {0xC000012D, "Field does not exist"},
    {0xC000012E, "Field contains a string"},
    {0xC000012F, "Field contains a formula"},
    {0xC0000130, "Gather documents is disabled"},
    {0xC0000131, "Include summary for document in view is disabled"},
    {0xD0000132, "No match found"},
    {0xD0000133, "Undeleted objects found; possible memory leak"},
    {0xD0000134, "Object is not open"},
    {0xD0000135, "Object is already open"},
    {0xD0000136, "Can not delete -Default- entry"},
    {0xD0000137, "No more slot available to create role specified"},
    {0xD0000138, "There is no form to render the body item"},
    {0xD0000139, "No such group"},
    {0xD000013A, "Group Name not unique"},
    {0xD000013B, "Group Name unknown"},
    {0xD000013C, "There is no parent note for this document"},
    {0xD000013D, "Use Forward function instead of Send"},
    {0xD000013E, "The input tab stop is already in the tab array "},
    {0xD000013F, "Message Queue is empty"},
    {0xD0000140,
     "The CD Record is part of another class; manipulating it with KVCompositeData is discouraged"},
    {0xD0000141, "This function is a no op unless set to window (automatic width) is TRUE"},
    {0xD0000142, "End of OLE object data"},
    {0xD0000143, "New ILockBytes created"},
    {0xD0000144, "Input length does not match CD record length"},
    {0xD0000145, "End of data reached"},
    {0xD0000146, "The field is already shared"},
    {0xD0000147, "The field is not shared"},
    {0xD0000148, "Design element is not unique"},
    {0xD0000149, "Agent's run info is missing"},
    {0xD000014A, "Rich text item has more than 64k of text"},
    {0xD000014B, "Cannot use view/folder cache for this operation"},
    {0xD000014C, "The list of Java code files is empty"},
    {0xD000014D, "The note has been deleted or does not exist"},
    {0xD000014E, "KVStylizedText object exceeds 20 KB, which might prevent Folio from opening the document"},
    {0xD000014F, "Code for unsupported events is ignored"},
    {0xD0000150, "New HTML tags record created."},
    {0xD0000151, "Specified table cell is not merged"},
    {0xD0000152, "Table cell is not the merge cell"},
    {0xD0000153, "File not found"},
};

// Splits statuses by their bits. The flags are the top four bits, returned as the top of a 16-bit
// value: 0xD0000132 gives 0xD000, while the 1 in 0x00010000 lies below them and gives 0. A status
// counts as an error if it is a platform status or has the flags 0xC000; warnings and other flag
// values do not. Zero is neither a platform status nor an error.
TEST(StatusTests, ClassifyStatuses) {
    struct Case {
        KVSTATUS s;
        int isPlatform;
        uint16_t flags;
        int isError;
    };
    const Case cases[] = {
        {0x0000021Au, 1, 0x0000, 1}, // platform status
        {0x0000C21Au, 1, 0x0000, 1}, // platform status with its own flag bits
        {0xC0000020u, 0, 0xC000, 1}, // library error
        {0xD0000132u, 0, 0xD000, 0}, // library warning
        {0x00000000u, 0, 0x0000, 0}, // success
        {0xE0000020u, 0, 0xE000, 0}, // other high nibble
        {0x00010000u, 0, 0x0000, 0}, // high bits other than flags
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.s);
        EXPECT_EQ(c.isPlatform, KVIsSTATUS(c.s));
        EXPECT_EQ(c.flags, KVGetKVSTATUSFlags(c.s));
        EXPECT_EQ(c.isError, KVIsError(c.s));
    }
    // A platform status keeps its own bits 0xC000 here, so the result is 0xC21A and not 0x021A. It
    // is the message lookup that masks them, as PlatformTextsOnceStarted checks with 0x222 |
    // 0xC000.
    EXPECT_EQ(0xC21Au, KVMakeKVSTATUS(0xC21A)); // no flag bits are cut
}

// KVReturnError either hands its argument back or throws it, depending on the throw-all setting
// and the kind of status. ThrownBy runs a call and gives the status it threw, or KVNOERROR if it
// threw nothing, so a lambda that merely returns cannot pass for a throw.
TEST(StatusTests, ReturnErrorThrowsOnlyErrorsWhenOn) {
    {
        // With the setting off, even errors come back as return values. The block ends this
        // guard's life before the second guard is built, so the two do not overlap.
        GlobalThrowAll off(0);
        EXPECT_EQ(0xC0000020u, KVReturnError(0xC0000020u));
        EXPECT_EQ(0x222u, KVReturnError(0x222u));
    }
    GlobalThrowAll on(1);
    EXPECT_EQ(0xC0000020u, ThrownBy([] { KVReturnError(0xC0000020u); }));
    EXPECT_EQ(0x222u, ThrownBy([] { KVReturnError(0x222u); }));
    // Warnings, success and other flag values are returned even with the setting on. These calls
    // stand outside ThrownBy, so an exception would escape and fail the test.
    EXPECT_EQ(0xD0000132u, KVReturnError(0xD0000132u));
    EXPECT_EQ(KVNOERROR, KVReturnError(KVNOERROR));
    EXPECT_EQ(0xE0000001u, KVReturnError(0xE0000001u));
}

// A session's setting reaches code that gets no session passed to it: KVReturnError finds it
// through the calling thread. The global setting is 0, so the throw on this thread can come from
// the session alone.
TEST(StatusTests, SessionSettingAppliesToItsThreadOnly) {
    GlobalThrowAll off(0);
    KVFolioSession session; // the current session of this thread
    session.SetThrowAllErrors(1);
    EXPECT_EQ(0xC0000020u, ThrownBy([] { KVReturnError(0xC0000020u); }));

    // Starts as 1 so that a thread which stored nothing would not look like one where nothing was
    // thrown.
    KVSTATUS onOtherThread = 1;
    // The new thread has no session, so KVReturnError falls back on the global 0 and returns. The
    // lambda stores the result and leaves the check to the test's own thread.
    std::thread other([&] { onOtherThread = ThrownBy([] { KVReturnError(0xC0000020u); }); });
    // The join orders the other thread's write before the read below. It also has to come before
    // the std::thread is destroyed, since destroying one that is still joinable ends the program.
    other.join();
    EXPECT_EQ(KVNOERROR, onOtherThread);
    EXPECT_EQ(0, KVGetThrowAllErrorsGlobal());
}

// The session's setting and the global one compete, and the one set last decides. In order:
// session 1 reads 1, global 0 reads 0, session 1 reads 1 again.
TEST(StatusTests, MostRecentSettingWins) {
    GlobalThrowAll off(0);
    KVFolioSession session;
    session.SetThrowAllErrors(1);
    EXPECT_EQ(1, session.GetThrowAllErrors());
    // The session's 1 is older than this call, so the session reads 0 from here on. Skipping a
    // global call because its value is unchanged would lose that, and the session would go on
    // reading 1.
    KVSetThrowAllErrorsGlobal(0); // same value, still a change of the global setting
    EXPECT_EQ(0, session.GetThrowAllErrors());
    session.SetThrowAllErrors(1);
    EXPECT_EQ(1, session.GetThrowAllErrors());
    EXPECT_EQ(1, KVGetThrowAllErrors());
}

// A new session takes over the global setting: nothing sets the session here, and it reads 1. The
// guard therefore has to come before the session. As locals are destroyed in reverse order, the
// session is also gone before the guard ends.
TEST(StatusTests, SessionStartsWithGlobalSetting) {
    GlobalThrowAll on(1);
    KVFolioSession session;
    EXPECT_EQ(1, session.GetThrowAllErrors());
}

// While the thread has a session, KVSetThrowAllErrorsThread changes the session and leaves the
// global flag and its sequence number as they were. Once the session is gone,
// KVSetThrowAllErrors(1) lands in the global flag and raises the sequence by one.
TEST(StatusTests, ThreadSettingGoesToSessionOrGlobal) {
    GlobalThrowAll off(0);
    // Taken after the guard has made its own setting, so the comparisons below count just the
    // calls in this test.
    uint32_t sequence = KVGetThrowAllErrorsSequence();
    {
        KVFolioSession session;
        KVSetThrowAllErrorsThread(1);
        EXPECT_EQ(1, session.GetThrowAllErrors());
        EXPECT_EQ(0, KVGetThrowAllErrorsGlobal());
        // The unchanged sequence shows that no global change took place. The flag alone could not
        // show it, as a global call that set 0 again would leave it at 0 too.
        EXPECT_EQ(sequence, KVGetThrowAllErrorsSequence());
    }
    // The destroyed session is no longer the thread's current session.
    EXPECT_EQ(nullptr, KVGetSession());
    KVSetThrowAllErrors(1);
    EXPECT_EQ(1, KVGetThrowAllErrorsGlobal());
    uint32_t read = 0;
    EXPECT_EQ(1, KVGetThrowAllErrorsFlagAndSequence(&read));
    EXPECT_EQ(sequence + 1, read);
}

// A null pointer is refused by an assertion, which throws whatever the setting, so no guard is set
// up here. Afterwards the text of KVERR_ASSERT_FAILED describes this failure.
TEST(StatusTests, FlagAndSequenceNeedsSequencePointer) {
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([] { KVGetThrowAllErrorsFlagAndSequence(nullptr); }));
    std::string text = Text(KVERR_ASSERT_FAILED);
    // The label sources/error and the number 538 are pinned, so what the assertion reports must
    // stay the same even when its code moves.
    EXPECT_NE(std::string::npos, text.find("sources/error at line 538")) << text;
    EXPECT_NE(std::string::npos, text.find("Expression: sequence\n\n")) << text;
}

// KVAssert throws on a false condition even with the setting off, unlike KVReturnError, which
// would return the status. A true condition throws nothing, and ThrownBy gives KVNOERROR.
TEST(StatusTests, AssertThrowsWhateverTheSetting) {
    GlobalThrowAll off(0);
    EXPECT_EQ(KVNOERROR, ThrownBy([] { KVAssert(1, "never", "sources/x", 1); }));
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([] { KVAssert(0, "count > 2", "sources/kvnoteb", 77); }));
    EXPECT_EQ("Assertion failed in file sources/kvnoteb at line 77.\n\nExpression: count > 2\n\n",
              Text(KVERR_ASSERT_FAILED));
}

// Walks the whole table and checks numbering, flags and text. Two statuses need their own
// expectation because the library may not answer them with the plain table text: the assertion
// status, and 0xC0000002, whose entry is the fallback wording itself and comes back in the
// numbered form.
TEST(MessageTextTests, EveryTableText) {
    uint32_t index = 1;
    for (const Message &m : kMessages) {
        SCOPED_TRACE(testing::Message() << std::hex << m.status);
        // An ASSERT, because after a gap or a repeated row the later rows would be off as well and
        // would bury the first failure. The index moves on after the comparison: the first row is
        // compared with 1 and leaves 2.
        ASSERT_EQ(index++, m.status & 0xFFFFu);
        // 0xC0000131 is the last error. Comparing whole statuses works because the 0xD at the top
        // of a warning makes it larger than the errors.
        ASSERT_EQ(m.status <= 0xC0000131u ? 0xC000u : 0xD000u, KVGetKVSTATUSFlags(m.status));
        if (m.status == KVERR_ASSERT_FAILED) {
            // Its own text may be that of an earlier assertion; the high bits
            // are not examined, so the table entry is reachable this way.
            EXPECT_EQ(m.text, Text(0xD0000001u));
        } else if (m.status == KVERR_NO_ERROR_MESSAGE) {
            EXPECT_EQ(std::string("Error code 0xC0000002 ") + m.text, Text(m.status));
        } else {
            EXPECT_EQ(m.text, Text(m.status));
        }
    }
    // The last number, 0x153, is 339, which leaves the index at 340. This catches rows missing at
    // the end, which the comparison in the loop cannot see.
    EXPECT_EQ(340u, index);
}

// Checks oddities of the texts that a tidy-up would remove. An error and a warning may share a
// text: No match found stands at both 0xC0000003 and 0xD0000132.
TEST(MessageTextTests, TableQuirksKept) {
    EXPECT_EQ(Text(KVERR_NOT_FOUND), Text(KVWARN_NOT_FOUND));
    std::string tabstop = Text(0xD000013Eu);
    // Calling back() on an empty string is undefined, so the test stops here if there is no text.
    ASSERT_FALSE(tabstop.empty());
    EXPECT_EQ(' ', tabstop.back());
    // One blank, two tabs and two blanks stand between the words and are not folded into a single
    // blank.
    EXPECT_NE(std::string::npos, Text(0xC00000A0u).find("shared fields, \t\t  subforms"));
}

// A text that does not fit is cut to size - 1 characters and still terminated, and the cut is not
// reported as an error. Size 100 holds the whole text; size 13 leaves the 12 characters "Object
// has n".
TEST(MessageTextTests, CutToBufferSize) {
    EXPECT_EQ("Object has not been initialized", Text(0xC0000020u, 100));
    EXPECT_EQ("Object has n", Text(0xC0000020u, 13));
    char buffer[10];
    // The return value is 9, the number of characters written, and not the length of the whole
    // message, so a caller cannot learn from it how much room was needed.
    EXPECT_EQ(9u, KVGetErrorMessageText(0xC0000020u, buffer, sizeof buffer));
    EXPECT_STREQ("Object ha", buffer);

    std::string numbered = Text(KVERR_NO_ERROR_MESSAGE, 100);
    EXPECT_EQ("Error code 0xC0000002 (no error message available)", numbered);
    // The prefix up to and including the blank after the number has 22 characters and the wording
    // 28, which makes 50.
    EXPECT_EQ(50u, numbered.size());
    // The cut applies to the composed text and not to its parts: the 39 characters are the 22 of
    // the prefix and the 17 of "(no error message".
    EXPECT_EQ(numbered.substr(0, 39), Text(KVERR_NO_ERROR_MESSAGE, 40));
    EXPECT_EQ("", Text(0xC0000020u, 1));
}

// Success has the empty text and does not get the numbered fallback. Statuses whose low 16 bits
// lie beyond the table do get it, with the whole status, flags included, in eight digits.
TEST(MessageTextTests, StatusesWithoutText) {
    EXPECT_EQ("", Text(KVNOERROR));
    // Starts with an x so that the check of the first byte proves the terminator was written.
    char buffer[8] = "x";
    EXPECT_EQ(0u, KVGetErrorMessageText(KVNOERROR, buffer, sizeof buffer));
    EXPECT_EQ('\0', buffer[0]);
    // 0x0154 is one past the last table number, 0x0153, so this check fails as soon as the table
    // gains an entry there.
    EXPECT_EQ(std::string("Error code 0xC0000154 ") + kNoText, Text(0xC0000154u));
    EXPECT_EQ(std::string("Error code 0xD000FFFF ") + kNoText, Text(0xD000FFFFu));
}

// Misuse of the buffer arguments is thrown even with the setting off, so a caller does not have to
// tell it from a returned text length.
TEST(MessageTextTests, BadArgumentsAreThrown) {
    GlobalThrowAll off(0);
    // Four bytes are enough because the sizes passed with this buffer are refused before a text is
    // written. If 65536 were accepted, the message would run past its end.
    char buffer[4];
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER,
              ThrownBy([] { KVGetErrorMessageText(0xC0000020u, nullptr, 10); }));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, ThrownBy([&] { KVGetErrorMessageText(0xC0000020u, buffer, 0); }));
    // 65536 is one more than 16 bits can hold; cut to 16 bits it would become 0.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE,
              ThrownBy([&] { KVGetErrorMessageText(0xC0000020u, buffer, 65536); }));
}

// Before the library is started, a platform status such as 0x222 gets the numbered fallback, with
// its number written without leading zeros. Status 421 is an exception: it has a text even now,
// the same one as KVERR_NO_FOLIO_INI.
TEST(MessageTextTests, PlatformStatusBeforeStart) {
    // The expectations hold only while the library is not started, so the test stops if something
    // earlier in the process has started it.
    ASSERT_EQ(0, KVIsFolioInitialized());
    EXPECT_EQ(std::string("Error code 0x222 ") + kNoText, Text(0x222u));
    std::string noIni = Text(KVERR_NO_FOLIO_INI);
    // The four values are 421 with neither, one or both of the bits 0x4000 and 0x8000. They have
    // to give one text, so these bits must not count when 421 is recognized.
    for (KVSTATUS s : {421u, 421u | 0x4000u, 421u | 0x8000u, 421u | 0xC000u})
        EXPECT_EQ(noIni, Text(s)) << std::hex << s;
}

// Adds nothing to SessionTest. It gives the tests that need the started library a suite of their
// own, since gtest does not let TEST and TEST_F share a suite name and they cannot join
// MessageTextTests.
class PlatformTextTest : public kvtest::SessionTest {};

// Once the library is started, a platform status gets the platform's own text. The expected text
// is loaded from the platform too, so the test is not tied to a wording or a language.
TEST_F(PlatformTextTest, PlatformTextsOnceStarted) {
    char expected[2048];
    ASSERT_NE(0, OSLoadString(0, 0x222, expected, sizeof expected));
    EXPECT_EQ(expected, Text(0x222u));
    EXPECT_EQ(expected, Text(0x222u | 0xC000u)); // flag bits masked off
    // A number without a platform text still falls back to the numbered form. 0x3EEE has the bits
    // 0xC000 clear, so masking does not change the number shown.
    EXPECT_EQ(std::string("Error code 0x3EEE ") + kNoText, Text(0x3EEEu));
}

// The platform path has to keep to the buffer size just as the table path does in CutToBufferSize.
// The library is told of 10 bytes in a 16-byte buffer; nine characters and the terminator fill
// them, and the remaining six bytes show whether it wrote further.
TEST_F(PlatformTextTest, PlatformTextIsCutAndTerminatedInsideBuffer) {
    char expected[2048];
    // The text has to be longer than the nine characters that fit, or nothing would be cut.
    ASSERT_GT(OSLoadString(0, 0x222, expected, sizeof expected), 12);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(9u, KVGetErrorMessageText(0x222u, buffer, 10));
    EXPECT_EQ(std::string(expected, 9), buffer);
    for (size_t i = 10; i < sizeof buffer; ++i)
        EXPECT_EQ('#', buffer[i]) << "byte " << i << " written beyond the buffer";
}

} // namespace
