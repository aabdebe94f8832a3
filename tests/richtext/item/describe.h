// Test helper: a rich-text tree's top level as one line per child, so that
// tests compare the structure a change leaves at a glance.
#ifndef TESTS_RICHTEXT_ITEM_DESCRIBE_H
#define TESTS_RICHTEXT_ITEM_DESCRIBE_H
#include <string>
#include <vector>

#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/model/kvrttext.h"

namespace kvtest {

using Lines = std::vector<std::string>;

// "def 1", "ref 1", "par", "run abc" (a bold run "run* abc"), or the
// signature of any other record.
inline Lines Describe(const KVRTBaseContainerBody *top) {
    Lines out;
    for (uint32_t i = 0; i < top->GetChildCount(); ++i) {
        const KVRTObjectBody *child = top->GetChild(i);
        uint16_t id = 0, source = 0;
        if (KVRTIsTextRun(child)) {
            auto *run = dynamic_cast<const KVStylizedTextBody *>(child);
            const bool bold = run != nullptr && (run->GetStyle().GetAttributes() & KVSETFONTSTYLEFLAGS_BOLD);
            out.push_back((bold ? "run* " : "run ") + KVRTGetRunString(child));
        } else if (KVRTGetParagraphKind(child) == KVRTTYPE_NEWPARAGRAPH) {
            out.push_back("par");
        } else if (KVRTGetPABIDs(child, &id, &source)) {
            out.push_back((KVRTGetParagraphKind(child) == KVRTTYPE_PAB_DEFINITION ? "def " : "ref ") +
                          std::to_string(id));
        } else {
            out.push_back("sig " + std::to_string(child->GetCDSignature()));
        }
    }
    return out;
}

inline Lines Describe(KVRichText &rt) {
    return Describe(rt.GetRTContainer().GetRTBaseContainerBody());
}

} // namespace kvtest

#endif
