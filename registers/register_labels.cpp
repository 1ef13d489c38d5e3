#include "registers/register_labels.h"

namespace {

// The label row of catalogue entry index, null for an index outside the catalogue.
const RegisterLabelRow* RowOf(int index) {
    if (index < 0 || index >= kRegisterCount) {
        return nullptr;
    }
    for (const RegisterLabelRow& row : kRegisterLabels) {
        if (row.offset == g_RegTable[index].offset) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

std::string_view RegisterLabel(int index) {
    const RegisterLabelRow* row = RowOf(index);
    return row != nullptr ? row->label : std::string_view();
}

bool RegisterHasOwnLabel(int index) {
    const RegisterLabelRow* row = RowOf(index);
    return row != nullptr && row->ownLabel;
}
