#pragma once
// Which guest registers a function should keep in host registers.
#include "N64Vesk/live_generator.h"

namespace N64Vesk {

struct FunctionRecord;

// The function's registers by how much keeping them in host registers saves, best first;
// registers whose uses do not pay for their loads and stores around calls and at entry and
// return are left out. Uses inside loops count more, the deeper the more. A floating-point slot
// that a word access of an odd register may reach (its upper half in 32-bit FPU mode, or the
// odd register's own slot) is never kept: which one it is depends on the mode at run time.
RegisterPlan plan_kept_registers(const FunctionRecord& function);

} // namespace N64Vesk
