#pragma once
// Which guest registers a function should keep in host registers.
#include <cstdint>
#include <vector>

namespace N64Vesk {

struct FunctionRecord;

// The function's general registers by how much keeping them in host registers saves, best
// first; registers whose uses do not pay for their loads and stores around calls and at entry
// and return are left out. Uses inside loops count more, the deeper the more.
std::vector<uint32_t> plan_kept_registers(const FunctionRecord& function);

} // namespace N64Vesk
