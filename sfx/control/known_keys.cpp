/*
 * Builds one table of every key a language file can name and exposes it as kSfxKnownKeys, a
 * pointer with a count. String records come from the string definition lines through the
 * ZVX_STRING macro: each key is "s:" followed by the string's name, so the table follows the
 * string table without a second list. A few strings with no built-in text are added by hand.
 * Dialog items use "$DIALOG:ITEM" keys with their control ids, and SIZE and CAPTION take id 0.
 */
#include "sfx/control/known_keys.h"

namespace zvx {

namespace {

// Strings by string id, from the same lines as the string table; dialog
// items by control id, SIZE and CAPTION by 0.
const KnownKey kRecords[] = {
#define ZVX_STRING(id, name, text) {id, "s:" #name},
#include "sfx/zipstub_strings.def"
#undef ZVX_STRING
    // Strings with no built-in text: a language file may still supply them.
    {110, "s:IDS_CMTHEADERBROKEN"},
    {142, "s:IDS_ASKNEXTVOLTITLE"},
    {143, "s:IDS_ARCHEADERBROKEN"},
    {163, "s:IDS_ALLFILES"},
    {195, "s:IDS_MAXPATHLIMIT"},
    {260, "s:IDS_WARNING"},
    {261, "s:IDS_DICTEXCEEDSRAM"},
    {262, "s:IDS_DICTSUGGESTCANCEL"},
    {263, "s:IDS_EXTRACTIONCANCELLED"},

    {0, "$STARTDLG:SIZE"},
    {0, "$STARTDLG:CAPTION"},
    {101, "$STARTDLG:IDC_DESTEDITTITLE"},
    {103, "$STARTDLG:IDC_CHANGEDIR"},
    {107, "$STARTDLG:IDC_PROGRESSBARTITLE"},
    {1, "$STARTDLG:IDOK"},
    {2, "$STARTDLG:IDCANCEL"},

    {0, "$REPLACEFILEDLG:SIZE"},
    {0, "$REPLACEFILEDLG:CAPTION"},
    {114, "$REPLACEFILEDLG:IDC_OWRFILEEXISTS"},
    {115, "$REPLACEFILEDLG:IDC_OWRASKREPLACE"},
    {116, "$REPLACEFILEDLG:IDC_OWRQUESTION"},
    {108, "$REPLACEFILEDLG:IDC_OWRYES"},
    {111, "$REPLACEFILEDLG:IDC_OWRALL"},
    {110, "$REPLACEFILEDLG:IDC_OWRRENAME"},
    {109, "$REPLACEFILEDLG:IDC_OWRNO"},
    {112, "$REPLACEFILEDLG:IDC_OWRNOALL"},
    {113, "$REPLACEFILEDLG:IDC_OWRCANCEL"},

    {0, "$RENAMEDLG:SIZE"},
    {0, "$RENAMEDLG:CAPTION"},
    {1, "$RENAMEDLG:IDOK"},
    {2, "$RENAMEDLG:IDCANCEL"},
    {101, "$RENAMEDLG:IDC_RENAMEFROM"},
    {103, "$RENAMEDLG:IDC_RENAMETO"},

    {0, "$GETPASSWORD1:SIZE"},
    {0, "$GETPASSWORD1:CAPTION"},
    {101, "$GETPASSWORD1:IDC_PASSWORDENTER"},
    {1, "$GETPASSWORD1:IDOK"},
    {2, "$GETPASSWORD1:IDCANCEL"},

    {0, "$LICENSEDLG:SIZE"},
    {0, "$LICENSEDLG:CAPTION"},
    {1, "$LICENSEDLG:IDOK"},
    {2, "$LICENSEDLG:IDCANCEL"},

    {0, "$ASKNEXTVOL:SIZE"},
    {0, "$ASKNEXTVOL:CAPTION"},
    {101, "$ASKNEXTVOL:IDC_NEXTVOLINFO1"},
    {103, "$ASKNEXTVOL:IDC_NEXTVOLFIND"},
    {104, "$ASKNEXTVOL:IDC_NEXTVOLINFO2"},
    {1, "$ASKNEXTVOL:IDOK"},
    {2, "$ASKNEXTVOL:IDCANCEL"},
};

}  // namespace

const KnownKeys kSfxKnownKeys = {kRecords, sizeof kRecords / sizeof kRecords[0]};

}  // namespace zvx
