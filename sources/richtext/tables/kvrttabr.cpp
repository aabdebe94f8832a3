// Tables: the table's own border (style, colour, the widths of the border
// and of the space inside and outside it, drop shadow), kept in the
// border-info record of the table's prefix group.
#include <cstring>

#include "folio/ods.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/tables/kvrttabl.h"

namespace {

// Drop-shadow flag of the pre-table begin record.
constexpr uint32_t kPreTableDropShadow = 0x04;

// The group's border-info record; null without one.
KVRTObjectBody *BorderRecord(const KVCompositeContainerBody *group) {
    if (group == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < group->GetChildCount(); ++i)
        if (group->GetChild(i)->GetCDSignature() == SIG_CD_BORDERINFO)
            return group->GetChild(i);
    return nullptr;
}

// Whether the record holds nothing but the default border. The border
// widths count too: a table given only those would lose them on saving.
bool IsDefaultBorder(const CDBORDERINFO &record) {
    CDBORDERINFO fresh = KVBorderInfo().GetCDBorderInfo();
    fresh.Header = record.Header;
    return std::memcmp(&fresh, &record, sizeof record) == 0;
}

} // namespace

KVBorderInfo KVTableBody::GetBorderInfo() const {
    KVBorderInfo border;
    const KVRTObjectBody *record = BorderRecord(GetPrefixGroup());
    if (record != nullptr) {
        CDBORDERINFO stored = {};
        KVRTThrowIfFailed(record->ReadODS(ODS_CDBORDERINFO, &stored, 0, 1));
        KVRTThrowIfFailed(border.SetCDBorderInfo(stored));
        border.SetDirty(0);
    }
    return border;
}

KVSTATUS KVTableBody::StoreBorderInfo(const KVBorderInfo &border) {
    if (!border.IsDirty())
        return KVNOERROR;
    CDBORDERINFO record = border.GetCDBorderInfo();
    record.Header.Signature = SIG_CD_BORDERINFO;
    record.Header.Length = static_cast<WORD>(ODSLength(ODS_CDBORDERINFO));
    KVRTObjectBody *stored = BorderRecord(GetPrefixGroup());
    KVSTATUS status = KVNOERROR;
    if (stored != nullptr) {
        status = stored->WriteODS(ODS_CDBORDERINFO, &record, 0, 0, 1);
    } else if (!IsDefaultBorder(record)) {
        // The default border needs no record; another one goes into the
        // prefix group, which then needs its brackets.
        if ((status = RequirePreTableBeginRecord()) != KVNOERROR)
            return status;
        KVRTObject made(new KVRTObjectBody(SIG_CD_BORDERINFO));
        made.GetRTObjectBody()->SetRTType(KVRTTYPE_BORDERINFO);
        if ((status = made.GetRTObjectBody()->WriteODS(ODS_CDBORDERINFO, &record, 0, 0, 1)) == KVNOERROR &&
            (status = AddBeginEndRecords()) == KVNOERROR)
            status = InsertPrefixRecord(made);
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVTableBody::ChangeBorder(KVSTATUS (KVBorderInfo::*change)(uint32_t), uint32_t value) {
    try {
        KVBorderInfo border = GetBorderInfo();
        KVSTATUS status = (border.*change)(value);
        return status != KVNOERROR ? status : StoreBorderInfo(border);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}

KVSTATUS KVTableBody::SetTableBorderStyle(KVTABLEBORDERSTYLE style) {
    try {
        KVBorderInfo border = GetBorderInfo();
        // A value past the enumeration is refused by the border itself.
        KVSTATUS status = border.SetBorderStyle(static_cast<KVBORDERSTYLE>(style > 0xFFFF ? 0xFFFF : style));
        return status != KVNOERROR ? status : StoreBorderInfo(border);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}

KVSTATUS KVTableBody::SetTableBorderColor(const KVColor &color) {
    try {
        KVBorderInfo border = GetBorderInfo();
        KVSTATUS status = border.SetBorderColor(color);
        return status != KVNOERROR ? status : StoreBorderInfo(border);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}

void KVTableBody::SetDropShadow(int on) {
    KVBorderInfo border = GetBorderInfo();
    border.SetDropShadow(on);
    KVRTThrowIfFailed(StoreBorderInfo(border));
    if (preTable_ != nullptr || on) {
        CDPRETABLEBEGIN pre = {};
        KVRTThrowIfFailed(OpenPreTable(&pre));
        const DWORD flags = on ? (pre.Flags | kPreTableDropShadow) : (pre.Flags & ~kPreTableDropShadow);
        if (flags != pre.Flags) {
            pre.Flags = flags;
            KVRTThrowIfFailed(WritePreTable(pre));
        }
    }
    SetDirty(1);
}
