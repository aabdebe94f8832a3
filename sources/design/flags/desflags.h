// KVDesignFlags: the "$Flags" letters of one design note, unpacked into five
// 16-bit words, with every character of the item that is not a known letter
// kept in order and written back after the letters. Every design element
// reads and writes its "$Flags" through this value class; the letter table
// in desflags.cpp is the item's format for the whole library.
//
// A plain value embedded in the body that uses it (no base class, not on
// the library heap). Thread rule: belongs to the owning body's thread.
#ifndef KVDESIGNFLAGS_H
#define KVDESIGNFLAGS_H

#include <cstdint>

#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvstring.h"

class KVNoteBody;

class KVDesignFlags {
public:
    KVDesignFlags() = default;
    ~KVDesignFlags() = default;

    // The five words to 0, modified mark included; preserved characters stay.
    void Init();
    // The other's words and preserved characters; the copy counts as modified.
    void Copy(const KVDesignFlags &other);
    // Reads "$Flags" (entry 0 of a text or text list): KVWARN_NOT_FOUND,
    // everything unchanged, when the item is missing or not text;
    // KVERR_NOTE_CLOSED, unchanged, when the note is not open; a failed read
    // is returned as it came and changes nothing.
    KVSTATUS Load(KVNoteBody *note);
    // Writes "$Flags" (summary, replacing every item of the name): the set
    // letters in the table's order, then the preserved characters. A
    // success clears the modified mark; the status is returned as it came.
    KVSTATUS Save(KVNoteBody *note);
    int IsModified() const { return (otherFlags_ & kModified) != 0; }

    // Word setters: a non-zero on sets the bits, zero clears them; either
    // way the flags count as modified.
    void SetAgentFlag(uint16_t bits, int on) { Set(&agentFlags_, bits, on); }
    void SetFormFlag(uint16_t bits, int on) { Set(&formFlags_, bits, on); }
    void SetViewFolderFlag(uint16_t bits, int on) { Set(&viewFolderFlags_, bits, on); }
    void SetOtherFlag(uint16_t bits, int on) { Set(&otherFlags_, bits, on); }
    void SetHideFromFlag(uint16_t bits, int on) { Set(&hideFromFlags_, bits, on); }

    uint16_t GetAgentFlags() const { return agentFlags_; }
    uint16_t GetFormFlags() const { return formFlags_; }
    uint16_t GetViewFolderFlags() const { return viewFolderFlags_; }
    // Without the modified mark.
    uint16_t GetOtherFlags() const { return static_cast<uint16_t>(otherFlags_ & ~kModified); }
    uint16_t GetHideFromFlags() const { return hideFromFlags_; }
    const KVString &GetPreserved() const { return preserved_; }

    // Agent word.
    void SetIsR3BackgroundMacro(int on) { SetAgentFlag(0x0001, on); }
    int GetIsBackgroundAgent() const { return Has(agentFlags_, 0x0002); }
    void SetIsBackgroundAgent(int on) { SetAgentFlag(0x0002, on); }
    void SetIsMailTriggeredAgent(int on) { SetAgentFlag(0x0004, on); }
    void SetIsAgent(int on) { SetAgentFlag(0x0008, on); }
    int GetIsPasteTriggeredAgent() const { return Has(agentFlags_, 0x0010); }
    void SetIsPasteTriggeredAgent(int on) { SetAgentFlag(0x0010, on); }
    void SetIsJavaAgent(int on) { SetAgentFlag(0x0020, on); }
    void SetIsScriptAgent(int on) { SetAgentFlag(0x0040, on); }
    int GetShowSearchInSearchBar() const { return Has(agentFlags_, 0x0080); }
    void SetShowSearchInSearchBar(int on) { SetAgentFlag(0x0080, on); }
    int GetIsScriptLibrary() const { return Has(agentFlags_, 0x0200); }
    void SetIsScriptLibrary(int on) { SetAgentFlag(0x0200, on); }
    int GetRunAgentAsWebUser() const { return Has(agentFlags_, 0x0800); }
    void SetRunAgentAsWebUser(int on) { SetAgentFlag(0x0800, on); }
    int GetIsJavaAgentWithSource() const { return Has(agentFlags_, 0x1000); }
    void SetIsJavaAgentWithSource(int on) { SetAgentFlag(0x1000, on); }
    void SetIsOutline(int on) { SetAgentFlag(0x2000, on); }

    // Form word.
    int GetIncludeInInsertSubformDialog() const { return Has(formFlags_, 0x0001); }
    void SetIncludeInInsertSubformDialog(int on) { SetFormFlag(0x0001, on); }
    int GetExcludeFromCreateMenu() const { return Has(formFlags_, 0x0002); }
    void SetExcludeFromCreateMenu(int on) { SetFormFlag(0x0002, on); }
    int GetIncludeInSearchBuilder() const { return Has(formFlags_, 0x0004); }
    void SetIncludeInSearchBuilder(int on) { SetFormFlag(0x0004, on); }
    int GetIncludeInCreateOtherDialog() const { return Has(formFlags_, 0x0008); }
    void SetIncludeInCreateOtherDialog(int on) { SetFormFlag(0x0008, on); }
    int GetIncludeSubformInNewFormDialog() const { return Has(formFlags_, 0x0010); }
    void SetIncludeSubformInNewFormDialog(int on) { SetFormFlag(0x0010, on); }
    void SetIsSubform(int on) { SetFormFlag(0x0020, on); }
    int GetHideSubformFromR3Users() const { return Has(formFlags_, 0x0040); }
    void SetHideSubformFromR3Users(int on) { SetFormFlag(0x0040, on); }
    void SetIsPage(int on) { SetFormFlag(0x0080, on); }
    void SetIsFrameset(int on) { SetFormFlag(0x0100, on); }
    void SetIsImage(int on) { SetFormFlag(0x0200, on); }
    void SetIsApplet(int on) { SetFormFlag(0x0400, on); }
    void SetIsSharedActions(int on) { SetFormFlag(0x0800, on); }

    // View-or-folder word.
    int GetIsCalendar() const { return Has(viewFolderFlags_, 0x0001); }
    void SetIsCalendar(int on) { SetViewFolderFlag(0x0001, on); }
    int GetIsFolder() const { return Has(viewFolderFlags_, 0x0002); }
    void SetIsFolder(int on) { SetViewFolderFlag(0x0002, on); }
    void SetIsNavigator(int on) { SetViewFolderFlag(0x0004, on); }
    int GetStoreInDesktop() const { return Has(viewFolderFlags_, 0x0008); }
    int GetIsPrivateOnFirstUse() const { return Has(viewFolderFlags_, 0x0010); }
    int GetIsCategorized() const { return Has(viewFolderFlags_, 0x0020); }
    void SetIsCategorized(int on) { SetViewFolderFlag(0x0020, on); }

    // Other word.
    void SetIsSavedSearchFormula(int on) { SetOtherFlag(0x0001, on); }
    int GetIsSavedR3SearchFormula() const { return Has(otherFlags_, 0x0002); }
    void SetIsSavedR3SearchFormula(int on) { SetOtherFlag(0x0002, on); }
    void SetIsSavedSearchObject(int on) { SetOtherFlag(0x0004, on); }
    int GetIsDefaultDesign() const { return Has(otherFlags_, 0x0008); }
    void SetIsDefaultDesign(int on) { SetOtherFlag(0x0008, on); }
    int GetPreserveDesign() const { return Has(otherFlags_, 0x0010); }
    void SetPreserveDesign(int on) { SetOtherFlag(0x0010, on); }
    int GetPropagatePreserveDesign() const { return Has(otherFlags_, 0x0020); }
    void SetPropagatePreserveDesign(int on) { SetOtherFlag(0x0020, on); }
    int GetIsPrivateInDatabase() const { return Has(otherFlags_, 0x0080); }
    void SetIsPrivateInDatabase(int on) { SetOtherFlag(0x0080, on); }
    int GetExcludeFromMenu() const { return Has(otherFlags_, 0x0100); }
    void SetExcludeFromMenu(int on) { SetOtherFlag(0x0100, on); }

    // Hide-from word.
    int GetHideFromClients() const { return Has(hideFromFlags_, 0x0001); }
    void SetHideFromClients(int on) { SetHideFromFlag(0x0001, on); }
    int GetHideFromBrowsers() const { return Has(hideFromFlags_, 0x0002); }
    void SetHideFromBrowsers(int on) { SetHideFromFlag(0x0002, on); }
    void SetHideFromR3Clients(int on) { SetHideFromFlag(0x0004, on); }
    void SetHideFromR4Clients(int on) { SetHideFromFlag(0x0008, on); }
    // Letters 4 to 9 together: 1 only when all six are set.
    int GetHideFromR4AndLaterMenus() const;
    void SetHideFromR4AndLaterMenus(int on);

private:
    static constexpr uint16_t kModified = 0x8000;

    static int Has(uint16_t word, uint16_t bit) { return (word & bit) != 0; }
    void Set(uint16_t *word, uint16_t bits, int on);

    uint16_t agentFlags_ = 0;
    uint16_t formFlags_ = 0;
    uint16_t viewFolderFlags_ = 0;
    uint16_t otherFlags_ = 0; // bit 0x8000: modified
    uint16_t hideFromFlags_ = 0;
    KVString preserved_; // characters of the item that are no letter, in order
};

#endif
