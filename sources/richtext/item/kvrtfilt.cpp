// Import and export of rich text through CD exchange files and filter
// libraries.
#include "kvapi/richtext/item/kvrtfilt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "folio/cdtext.h"
#include "folio/os.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvfile.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/records/kvrtinit.h"

extern "C" {
OS_SIGNAL_HANDLER impDlgProc = nullptr;
OS_SIGNAL_HANDLER expDlgProc = nullptr;
LIBRARY_ENTRY ProcAddress = nullptr;
uint16_t (*oldProc)(char *, uint16_t) = nullptr;

STATUS impDialogProc(DWORD, WORD, void (*)(void)) {
    return 295;
}

STATUS expDialogProc(DWORD, WORD, void (*)(void)) {
    return 295;
}

uint16_t MyMessageProc(char *message, uint16_t code) {
    if (code == 1 || oldProc == nullptr)
        return 295;
    return oldProc(message, code);
}
}

namespace {

constexpr const char *kExchangeFile = "DEFAULT.CD";
constexpr uint32_t kImportFontID = 0x0A000101u;
constexpr size_t kImportBlockSize = 260;
constexpr size_t kExportBlockSize = 900;
constexpr size_t kNameFieldSize = 256;
constexpr size_t kExportLengthOffset = 260;
constexpr uint16_t kFilterOperation = 3;
constexpr uint16_t kStatusBits = 0x3FFF;

// The exchange copy of one filter run: "DEFAULT.CD" in a directory of its
// own (private to the user) made for the run, never a fixed name in the
// current directory that another run, process or planted link shares; the
// file and directory go on every way out. Filter runs are serialised: the
// dialog handler and the globals are the process's.
std::mutex gFilterRuns;

class ExchangeCopy {
public:
    ExchangeCopy() : lock_(gFilterRuns) {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "kvcd-XXXXXX").string();
        if (!error && mkdtemp(pattern.data()) != nullptr) {
            directory_ = pattern;
            path_ = directory_ + "/" + kExchangeFile;
        }
    }
    ~ExchangeCopy() {
        if (directory_.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    ExchangeCopy(const ExchangeCopy &) = delete;
    ExchangeCopy &operator=(const ExchangeCopy &) = delete;
    // Empty when no directory could be made.
    const std::string &Path() const { return path_; }

private:
    std::lock_guard<std::mutex> lock_;
    std::string directory_;
    std::string path_;
};

// Calls the entry point of a loaded filter library with the arguments every
// filter receives.
STATUS CallFilter(LIBRARY_ENTRY entry, void *block, const KVString &argument, const KVString &path) {
    return reinterpret_cast<FILTER_ENTRY>(entry)(block, kFilterOperation, 0, argument.GetBuf(),
                                                 path.GetBuf());
}

// A text run's font identifier as an exchange file carries it: faces of a
// note's font table become face 1, and an effect in the attribute byte goes
// with the bits of that effect.
KVSTATUS NormaliseRuns(KVRichText &copy) {
    KVRTCursor cursor;
    KVSTATUS status = copy.GetCursor(&cursor);
    if (status != KVNOERROR)
        return status == KVWARN_NOT_FOUND ? KVNOERROR : status;
    KVRTObject object;
    for (status = cursor.GotoFirst(KVRTTYPE_STYLIZED_TEXT, &object); status == KVNOERROR;
         status = cursor.GotoNext(KVRTTYPE_STYLIZED_TEXT, &object)) {
        KVStylizedText run(object);
        KVFontStyle style;
        KVSTATUS step = run.GetFontStyle(&style);
        if (step != KVNOERROR)
            return step;
        uint32_t fontID = style.GetFontID();
        if ((fontID & 0xFFu) > 4)
            fontID = (fontID & ~0xFFu) | 1u;
        const uint8_t attributes = static_cast<uint8_t>(fontID >> 8);
        if (attributes & 0x80)
            fontID = (fontID & ~0xFF00u) | (uint32_t(attributes & 0x4F) << 8);
        // A style of its own: the copy's runs may share theirs with the
        // rich text they were copied from, which stays as it is.
        if (fontID != style.GetFontID()) {
            KVFontStyle normalised(fontID, static_cast<const KVFontTable *>(nullptr));
            step = run.SetFontStyle(normalised);
        }
        if (step != KVNOERROR)
            return step;
    }
    return status == KVWARN_NOT_FOUND ? KVNOERROR : status;
}

// The length of a file, measured by opening it.
KVSTATUS MeasureFile(const KVString &path, uint32_t *length) {
    KVFile file(path);
    if (file.Open(KVFILEOPENMODE_READ_BINARY) != KVNOERROR)
        return KVERR_FILE_OPEN;
    KVSTATUS status = file.GetOffset(length);
    KVSTATUS closed = file.Close();
    if (status != KVNOERROR)
        return status;
    return closed;
}

// Runs an export library over the exchange copy; the copy is removed once
// the library has succeeded. wholeStatus: the entry point's result counts
// with all 16 bits, else with its low 14.
KVSTATUS RunExportFilter(const KVString &path, const std::string &copy, const KVString &library,
                         const KVString &argument, int wholeStatus) {
    std::vector<char> block(kExportBlockSize, 0);
    std::strncpy(block.data(), copy.c_str(), kNameFieldSize - 1);
    uint32_t length = 0;
    KVSTATUS status = MeasureFile(KVString(copy.c_str()), &length);
    if (status != KVNOERROR)
        return status;
    std::memcpy(block.data() + kExportLengthOffset, &length, sizeof length);
    DHANDLE module = 0;
    STATUS loaded = OSLoadLibrary(library.GetBuf(), 0, &module, &ProcAddress);
    if (loaded != NOERROR)
        return KVMakeKVSTATUS(loaded);
    expDlgProc = OSSetSignalHandler(OS_SIGNAL_DIALOG, expDialogProc);
    STATUS result = CallFilter(ProcAddress, block.data(), argument, path);
    if (!wholeStatus)
        result &= kStatusBits;
    if (result != NOERROR) {
        OSFreeLibrary(module);
        return KVMakeKVSTATUS(result);
    }
    status = std::remove(copy.c_str()) == 0 ? KVNOERROR : KVERR_FILE_REMOVE;
    OSFreeLibrary(module);
    return status;
}

// The filter of a typed import or export: notFound when no setting holds
// the file type key, the thrown failure of a malformed setting.
KVSTATUS LookUpFilter(const char *prefix, const KVString &path, const KVString &type, KVSTATUS notFound,
                      KVString *library, KVString *argument) {
    try {
        return KVFindFilter(prefix, KVFileTypeKey(path, type), library, argument) ? KVNOERROR : notFound;
    } catch (KVSTATUS thrown) {
        return thrown;
    }
}

} // namespace

// ---- Filter settings ----------------------------------------------------------------------

KVString KVFileTypeKey(const KVString &path, const KVString &type) {
    std::string key;
    if (type.GetByteCount() > 0) {
        key = std::string(".") + type.GetBuf();
    } else {
        const std::string name = KVExtractFilename(path).GetBuf();
        const size_t dot = name.size() > 1 ? name.rfind('.') : std::string::npos;
        key = dot != std::string::npos && dot >= 1 ? name.substr(dot) : std::string(".TXT");
    }
    KVString upper(reinterpret_cast<const int *>(key.data()), static_cast<uint32_t>(key.size()));
    upper.ToUpper();
    return upper;
}

int KVFindFilter(const char *prefix, const KVString &key, KVString *library, KVString *argument) {
    const std::string wanted = key.GetBuf();
    for (int n = 1; n <= 99; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%s%d", prefix, n);
        char value[256] = {};
        if (!OSGetEnvironmentString(name, value, sizeof value - 1))
            continue;
        const std::string setting(value);
        size_t commas[4];
        size_t at = 0;
        int found = 0;
        for (; found < 4; ++found) {
            at = setting.find(',', found == 0 ? 0 : commas[found - 1] + 1);
            if (at == std::string::npos)
                break;
            commas[found] = at;
        }
        // Only a setting with all its fields counts; a lower number that is
        // malformed stops the search.
        if (found < 4)
            throw KVSTATUS(KVERR_INVALID_PARAMETER);
        const std::string libraryName = setting.substr(commas[1] + 1, commas[2] - commas[1] - 1);
        const std::string keys = setting.substr(commas[3] + 1);
        if (libraryName.empty() || keys.empty())
            throw KVSTATUS(KVERR_INVALID_PARAMETER);
        // A key counts only when a comma ends it.
        for (size_t start = 0, end = keys.find(','); end != std::string::npos;
             start = end + 1, end = keys.find(',', start)) {
            if (end > start && keys.compare(start, end - start, wanted) == 0 &&
                end - start == wanted.size()) {
                *library = KVString(reinterpret_cast<const int *>(libraryName.data()),
                                    static_cast<uint32_t>(libraryName.size()));
                const std::string arg = setting.substr(commas[2] + 1, commas[3] - commas[2] - 1);
                *argument =
                    KVString(reinterpret_cast<const int *>(arg.data()), static_cast<uint32_t>(arg.size()));
                return 1;
            }
        }
    }
    return 0;
}

// ---- Import -------------------------------------------------------------------------------

KVSTATUS KVRichTextBody::Import(const KVString &path, KVRTCursor *cursor, const KVString &type) {
    if (KVExtractFilename(path).GetByteCount() == 0)
        return KVReturnError(KVERR_IMPORT_FILE_NOT_FOUND);
    if (type == "CD")
        return ReadCDFile(path, cursor, 1);
    KVString library, argument;
    if (KVSTATUS status =
            LookUpFilter("EDITIMP", path, type, KVERR_IMPORT_DLL_NOT_FOUND, &library, &argument))
        return KVReturnError(status);
    // The setting gives a library name, so the named form's checks pass.
    return Import(path, library, cursor, argument);
}

KVSTATUS KVRichTextBody::Import(const KVString &path, const KVString &library, KVRTCursor *cursor,
                                const KVString &argument) {
    if (path.GetByteCount() == 0)
        return KVReturnError(KVERR_IMPORT_FILE_NOT_FOUND);
    if (library.GetByteCount() == 0)
        return KVReturnError(KVERR_IMPORT_DLL_NOT_FOUND);
    ExchangeCopy copy;
    if (copy.Path().empty() || copy.Path().size() >= kNameFieldSize)
        return KVReturnError(KVERR_FILE_CREATE);
    KVString cdFile(copy.Path().c_str());
    KVSTATUS status = ImportCD(path, library, cdFile, argument);
    if (status != KVNOERROR)
        return status;
    return ReadCDFile(cdFile, cursor, 0);
}

KVSTATUS KVRichTextBody::ImportCD(const KVString &path, const KVString &library, KVString &cdFile,
                                  const KVString &argument) {
    DHANDLE module = 0;
    LIBRARY_ENTRY entry = nullptr;
    STATUS loaded = OSLoadLibrary(library.GetBuf(), 0, &module, &entry);
    if (loaded != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(loaded & kStatusBits));
    impDlgProc = OSSetSignalHandler(OS_SIGNAL_DIALOG, impDialogProc);
    // The exchange file asked for (its native name), else the plain name.
    std::vector<char> block(kImportBlockSize, 0);
    std::strncpy(block.data(), cdFile.GetByteCount() > 0 ? cdFile.GetBuf() : kExchangeFile,
                 kNameFieldSize - 1);
    std::memcpy(block.data() + kNameFieldSize, &kImportFontID, sizeof kImportFontID);
    STATUS result = CallFilter(entry, block.data(), argument, path) & kStatusBits;
    if (result == NOERROR) {
        // The library may leave the name unterminated: it is read within
        // its field only.
        block[kNameFieldSize - 1] = '\0';
        cdFile = KVString(block.data());
    }
    OSFreeLibrary(module);
    return result != NOERROR ? KVReturnError(KVMakeKVSTATUS(result)) : KVNOERROR;
}

KVSTATUS KVRichTextBody::ReadCDFile(const KVString &path, KVRTCursor *cursor, int keep) {
    KVFile file(path);
    if (file.Open(KVFILEOPENMODE_READ_BINARY) != KVNOERROR)
        return KVReturnError(KVERR_FILE_OPEN);
    uint32_t length = 0;
    if (file.GetOffset(&length) != KVNOERROR) {
        file.Close();
        return KVReturnError(KVERR_FILE_GET_OFFSET);
    }
    // The value is the file rounded up to an even length; its first word
    // is read as the rich-text type word whatever the file holds there.
    auto value = std::make_shared<std::vector<uint8_t>>(size_t(length) + (length & 1u), uint8_t(0));
    if (file.Read(length, value->data()) != KVNOERROR) {
        file.Close();
        return KVReturnError(KVERR_FILE_READ);
    }
    file.Close();
    if (!keep && file.Delete() != KVNOERROR)
        return KVReturnError(KVERR_FILE_REMOVE);
    if (value->size() < 2)
        value->resize(2, 0);
    (*value)[0] = CD_VALUE_TYPE;
    (*value)[1] = 0;
    KVRichText scratch(new KVRichTextBody());
    KVSTATUS status = KVParseRecords(scratch.GetRichTextBody(), value);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The scratch rich text is this read's own: its objects move over
    // instead of being copied.
    KVRTContainerBody *top = nullptr;
    if ((status = ReadyTop(&top)) != KVNOERROR)
        return status;
    return top->InsertObject(scratch.GetRichTextBody()->GetRTContainer(), 0, 0, 1, cursor, nullptr);
}

// ---- Export -------------------------------------------------------------------------------

KVSTATUS KVRichTextBody::WriteCDFile(const KVString &path, const KVRTCursor &start, const KVRTCursor &end) {
    KVRichText copy;
    KVSTATUS status = GetRichText(start, end, &copy);
    if (status != KVNOERROR)
        return status;
    status = NormaliseRuns(copy);
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVRTOutputStream *written = nullptr;
    status = copy.GetRichTextBody()->Update(&written);
    if (status != KVNOERROR)
        return status;
    std::unique_ptr<KVRTOutputStream> segments(written);
    // Written beside the path and renamed to it when whole: a failed export
    // leaves no file, and a file already there as it was.
    status = KVWriteFileReplacing(path, [&](KVFile &file) -> KVSTATUS {
        // The first segment whole; every further one without its type word.
        for (uint32_t i = 0; i < segments->GetSegmentCount(); ++i) {
            const DHANDLE block = segments->GetSegment(i);
            const uint32_t used = segments->GetSegmentUsed(i);
            DWORD size = 0;
            if (OSMemGetSize(block, &size) != NOERROR || used > size || used < 2)
                return KVERR_OBJECT_CORRUPTED;
            const uint32_t skip = i == 0 ? 0 : 2;
            char *bytes = static_cast<char *>(OSLockObject(block));
            if (bytes == nullptr)
                return KVERR_OBJECT_CORRUPTED;
            const KVSTATUS put = used > skip ? file.Write(used - skip, bytes + skip) : KVNOERROR;
            OSUnlockObject(block);
            if (put != KVNOERROR)
                return KVERR_FILE_WRITE;
        }
        return KVNOERROR;
    });
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVRichTextBody::Export(const KVString &path, const KVRTCursor &start, const KVRTCursor &end,
                                const KVString &type) {
    if (KVExtractFilename(path).GetByteCount() == 0)
        return KVReturnError(KVERR_EXPORT_FILE_NOT_FOUND);
    if (type == "CD")
        return WriteCDFile(path, start, end);
    KVString library, argument;
    if (KVSTATUS status =
            LookUpFilter("EDITEXP", path, type, KVERR_EXPORT_DLL_NOT_FOUND, &library, &argument))
        return KVReturnError(status);
    return ExportThrough(path, library, start, end, argument, 0);
}

KVSTATUS KVRichTextBody::Export(const KVString &path, const KVString &library, const KVRTCursor &start,
                                const KVRTCursor &end, const KVString &argument) {
    if (path.GetByteCount() == 0)
        return KVReturnError(KVERR_EXPORT_FILE_NOT_FOUND);
    if (library.GetByteCount() == 0)
        return KVReturnError(KVERR_EXPORT_DLL_NOT_FOUND);
    return ExportThrough(path, library, start, end, argument, 1);
}

KVSTATUS KVRichTextBody::ExportThrough(const KVString &path, const KVString &library, const KVRTCursor &start,
                                       const KVRTCursor &end, const KVString &argument, int wholeStatus) {
    ExchangeCopy copy;
    if (copy.Path().empty() || copy.Path().size() >= kNameFieldSize)
        return KVReturnError(KVERR_FILE_CREATE);
    KVSTATUS status = WriteCDFile(KVString(copy.Path().c_str()), start, end);
    if (status != KVNOERROR)
        return status;
    return KVReturnError(RunExportFilter(path, copy.Path(), library, argument, wholeStatus));
}

// ---- Handle -------------------------------------------------------------------------------

KVSTATUS KVRichText::Import(const KVString &path, KVRTCursor *cursor, const KVString &type) {
    return Body()->Import(path, cursor, type);
}

KVSTATUS KVRichText::Import(const KVString &path, const KVString &library, KVRTCursor *cursor,
                            const KVString &argument) {
    return Body()->Import(path, library, cursor, argument);
}

KVSTATUS KVRichText::Export(const KVString &path, const KVRTCursor &start, const KVRTCursor &end,
                            const KVString &type) {
    return Body()->Export(path, start, end, type);
}

KVSTATUS KVRichText::Export(const KVString &path, const KVString &library, const KVRTCursor &start,
                            const KVRTCursor &end, const KVString &argument) {
    return Body()->Export(path, library, start, end, argument);
}
